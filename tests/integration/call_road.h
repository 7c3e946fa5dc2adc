#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/interactive_process.h"
#include "support/phone_sim_process.h"
#include "support/telephony_daemon.h"
#include "support/temp_root.h"

namespace testsupport {

// Every hop of one call on this machine, in two system roots: the host
// (the phone simulator, quorvanta.tsp with one WiFi line set up by qline,
// and brackwen in its console mode, which runs the telephony runtime) and
// the client (kestavon.tsp in the provider list, its client configuration
// pointing at the host's service port). The client's application is left
// to the caller. ZENTAVRIX_ROOT names the root of the last Use...(), so
// programs started afterwards run there; the original value is back when
// the road goes. Every step gives false and says why in problem().
class CallRoad {
 public:
  // The host line's name as the service knows it.
  static constexpr const char* kHostLine = "Zentavrix Quorvanta - Road phone";
  // The host line's rules: numbers of more than three digits get the
  // access code 9 before they are dialled, and an incoming caller's number
  // gets a 9 in front for display.
  static constexpr const char* kDialAccessCode = "9";

  CallRoad() = default;
  CallRoad(const CallRoad&) = delete;
  CallRoad& operator=(const CallRoad&) = delete;

  // Sets up both roots and starts the phone and the service. The phone
  // gets `phoneArgs` in addition (e.g. a contact name).
  bool SetUp(const std::vector<std::string>& phoneArgs = {});

  // Before SetUp: the host's providers run in telephonyd, started in the
  // host root before the service, which then reaches its line through it.
  void HostProvidersInTelephonyd() { m_withTelephonyd = true; }
  // Before SetUp: the client's agent traces to a file in the client root,
  // which WaitForAgentReconnected reads.
  void TraceAgent() { m_traceAgent = true; }
  // The host's telephonyd (see HostProvidersInTelephonyd).
  TelephonyDaemon& telephonyd() { return m_telephonyd; }

  // Starts brackwen in the host root and waits until it serves and its
  // line reached the phone.
  bool StartService();
  // Ends the console (as an operator does) and waits for the process.
  void StopService();

  void UseHost();
  void UseClient();

  // True once the client's agent has connected again since it last lost
  // the service, as its trace file tells (see TraceAgent); false after
  // `timeout`. The service reports a client connected before the agent's
  // own connect has completed, and the agent refuses a request made in
  // between for want of a connection.
  bool WaitForAgentReconnected(std::chrono::milliseconds timeout) const;

  PhoneSimProcess& phone() { return m_phone; }
  // The service's console and trace output; valid while it runs.
  InteractiveProcess& service() { return *m_service; }
  uint16_t servicePort() const { return m_port; }
  const std::string& problem() const { return m_problem; }

 private:
  bool Fail(const std::string& why);
  bool SetUpHost(const std::vector<std::string>& phoneArgs);
  bool SetUpClient();

  TempRoot m_host;
  TempRoot m_client;  // made last: its end puts the host's value back, the host's the original
  PhoneSimProcess m_phone;
  TelephonyDaemon m_telephonyd;  // stopped after the service: its loss does not wake the service's retries
  bool m_withTelephonyd = false;
  bool m_traceAgent = false;
  std::unique_ptr<InteractiveProcess> m_service;
  uint16_t m_port = 0;
  std::string m_agentTrace;  // the agent's trace file in the client root
  std::string m_problem;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();

}  // namespace testsupport
