/*
 * Builds the notify-socket message for a service status and sends it with sd_notify. Both senders
 * count as succeeded only when sd_notify returns a positive value, so a process with no notify
 * socket reads as a failure.
 */
#include "service/host/service_status.h"

#include <systemd/sd-daemon.h>

#include "service/host/service_identity.h"

const char* ServiceStateName(ServiceState state) {
  switch (state) {
    case ServiceState::StartPending:
      return "SERVICE_START_PENDING";
    case ServiceState::Running:
      return "SERVICE_RUNNING";
    case ServiceState::StopPending:
      return "SERVICE_STOP_PENDING";
    case ServiceState::Stopped:
      return "SERVICE_STOPPED";
  }
  // Only for a value outside the four enumerators.
  return "";
}

std::string ServiceNotifyText(const ServiceStatus& status, const std::string& reason) {
  std::string text;
  if (status.state == ServiceState::Running) text += "READY=1\n";
  if (status.state == ServiceState::StopPending) text += "STOPPING=1\n";
  text += std::string("STATUS=") + ServiceStateName(status.state);
  if (status.checkPoint != 0) text += ", CheckPoint " + std::to_string(status.checkPoint);
  // A start failure always carries a reason: {Stopped, 0, 0, 60000} with no reason gives
  // "STATUS=SERVICE_STOPPED, exit code 60000: TAPI-Server Start failed!".
  if (status.exitCode == kServerStartFailedExitCode) {
    text += ", exit code " + std::to_string(status.exitCode) + ": " +
            (reason.empty() ? std::string("TAPI-Server Start failed!") : reason);
  } else if (status.exitCode != 0) {
    text += ", exit code " + std::to_string(status.exitCode);
  }
  text += "\n";
  if (status.state == ServiceState::StartPending || status.state == ServiceState::StopPending) {
    // Milliseconds become microseconds in long long: a stop hint of 15000 gives
    // EXTEND_TIMEOUT_USEC=15000000.
    text += "EXTEND_TIMEOUT_USEC=" + std::to_string(static_cast<long long>(status.waitHintMs) * 1000) + "\n";
  }
  return text;
}

bool SendServiceStatus(const ServiceStatus& status, const std::string& reason) {
  return sd_notify(0, ServiceNotifyText(status, reason).c_str()) > 0;
}

bool SendServiceStatusLine(const std::string& text) {
  return sd_notify(0, ("STATUS=" + text + "\n").c_str()) > 0;
}
