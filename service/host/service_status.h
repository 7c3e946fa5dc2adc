#pragma once

#include <cstdint>
#include <string>

// The status reports of the service mode and how they reach the service
// manager: each becomes one notify-socket message (STATUS= with the state,
// READY=1 once running, STOPPING=1 when the stop begins, and the wait hint
// of a pending state as EXTEND_TIMEOUT_USEC=).

enum class ServiceState { StartPending, Running, StopPending, Stopped };

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  int checkPoint = 0;
  int waitHintMs = 0;
  std::uint32_t exitCode = 0;  // Windows exit code of a stopped service
};

// "SERVICE_START_PENDING", "SERVICE_RUNNING", ...
const char* ServiceStateName(ServiceState state);

// The notify message of `status`, one assignment per line. `reason`: why a
// start failed (one line), for a stopped status with the start-failure
// exit code; empty: the server's start.
std::string ServiceNotifyText(const ServiceStatus& status, const std::string& reason = {});

// Sends the message to the notify socket; false when it cannot be sent
// (no socket, or the manager does not take it).
bool SendServiceStatus(const ServiceStatus& status, const std::string& reason = {});

// Replaces the status line the service manager shows with `text` (one
// line); false when it cannot be sent.
bool SendServiceStatusLine(const std::string& text);
