#pragma once

#include <atomic>
#include <cstdint>
#include <iomanip>
#include <string>
#include <thread>

#include "common/trace_log.h"
#include "service/console/command_console.h"
#include "service/host/service_identity.h"
#include "service/host/service_status.h"
#include "service/host/service_stop_wait.h"

// The two ways the service runs, over its core object `Server`: a class
// with a default constructor, bool StartServer(), bool StopServer() and a
// ConsoleTapiLayer& GetTapiLayer(). The server object is created once and
// never destroyed: the process ends with it.

// The process's one server object, made at the first call. A detached
// thread that did not stop in time may still use it, so it is never freed;
// held here it stays reachable until the process ends.
template <class Server>
Server& ProcessServer() {
  static Server* const server = new Server;
  return *server;
}

// Console mode: starts the server, runs the operator's console on standard
// input and output, and stops the server when the console ends.
template <class Server>
void StartAsApplication() {
  FunctionTrace trace("StartAsApplication()");
  Server* server = &ProcessServer<Server>();
  if (server->StartServer()) {
    RunCommandConsole(server->GetTapiLayer());
  } else {
    TraceStream(ERROR) << "TAPI-Server Start failed!" << std::endl;
  }
  // Also after a failed start: what did start (the network side) ends in
  // order rather than under the process's exit.
  server->StopServer();
}

// Service mode under the service manager: reports the start, starts the
// server on a thread of its own, and stops it on SIGTERM or SIGINT (the
// stop control), reporting each step through the notify socket.
template <class Server>
class CServiceHost {
 public:
  static constexpr int SERVICE_CONTROL_STOP = 1;
  static constexpr int SERVICE_CONTROL_SHUTDOWN = 5;

  CServiceHost() = default;
  CServiceHost(const CServiceHost&) = delete;
  CServiceHost& operator=(const CServiceHost&) = delete;

  // Runs the service until it has stopped; the Windows exit code of the
  // service (0, or kServerStartFailedExitCode), or 1 when it could not run.
  std::uint32_t ServiceMain() {
    FunctionTrace trace("ServiceMain()");
    TraceStream(INFO) << "Registering ServiceControlHandler" << std::endl;
    if (!m_wait.RegisterStopSignals()) {
      TraceStream(ERROR) << "Registering ServiceControlHandler -> failed: 0x" << std::hex << errno << std::dec
                         << std::endl;
      return 1;
    }
    if (!UpdateServiceStatus({ServiceState::StartPending, 1, 3000, 0})) return FailedReport();
    TraceStream(INFO) << "Creating killServiceEvent" << std::endl;
    if (!m_wait.CreateKillEvent()) {
      TraceStream(ERROR) << "Creating killServiceEvent failed: " << errno << std::endl;
      return 1;
    }
    TraceStream(INFO) << "Creating killServiceEvent -> done" << std::endl;
    if (!UpdateServiceStatus({ServiceState::StartPending, 2, 1000, 0})) return FailedReport();
    TraceStream(INFO) << "Running StartServiceThread" << std::endl;
    m_executionThread = std::thread([this] { ServiceExecutionThread(); });
    TraceStream(INFO) << "StartServiceThread -> done" << std::endl;
    if (!UpdateServiceStatus({ServiceState::Running, 3, 1000, 0}, ServiceState::StartPending)) {
      return FailedReport();
    }
    TraceStream(INFO) << "Waiting for killServiceEvent (INFINITE)" << std::endl;
    while (m_wait.Wait() == CServiceStopWait::Wake::StopControl) ServiceCtrlHandler(SERVICE_CONTROL_STOP);
    TraceStream(INFO) << "killServiceEvent set" << std::endl;
    TraceStream(INFO) << "Closing Handle: killServiceEvent" << std::endl;
    if (m_executionThread.joinable()) m_executionThread.join();
    return m_exitCode;
  }

 private:
  // Reports `status`, tracing it as the state `logged` (the report of the
  // running state is traced as the last start step); false when refused.
  bool UpdateServiceStatus(const ServiceStatus& status) { return UpdateServiceStatus(status, status.state); }
  bool UpdateServiceStatus(const ServiceStatus& status, ServiceState logged) {
    TraceStream(INFO) << "UpdateServiceStatus (" << ServiceStateName(logged) << ", NO_ERROR), CheckPoint "
                      << status.checkPoint << std::endl;
    if (!SendServiceStatus(status)) return false;
    TraceStream(INFO) << "UpdateServiceStatus -> done " << std::endl;
    return true;
  }

  std::uint32_t FailedReport() {
    KillService();
    TraceStream(ERROR) << "UpdateServiceStatus failed: " << errno << std::endl;
    if (m_executionThread.joinable()) {
      StopStart();
      m_executionThread.join();
    }
    return 1;
  }

  void ServiceExecutionThread() {
    FunctionTrace trace("ServiceExecutionThread()");
    TraceStream(INFO) << "Creating CTapiServer object" << std::endl;
    Server* server = &ProcessServer<Server>();
    m_server = server;
    TraceStream(INFO) << "Creating CTapiServer object -> done" << std::endl;
    // A stop that came while the server was being made ends its start delay.
    if (m_stopping) server->GetTapiLayer().CancelStartDelay();
    TraceStream(INFO) << "Running tapiServer-StartServer()" << std::endl;
    if (server->StartServer()) {
      TraceStream(DEBUG) << "TAPI-Server Start successfull!" << std::endl;
      // Lines open to the network without protection are shown where the
      // operator looks at the service.
      if constexpr (requires { server->SecurityWarning(); }) {
        const std::string warning = server->SecurityWarning();
        if (!warning.empty()) SendServiceStatusLine(std::string(ServiceStateName(ServiceState::Running)) + ": " + warning);
      }
      return;
    }
    if (m_stopping) return;  // cut short by the stop, which reports the end
    TraceStream(ERROR) << "TAPI-Server Start failed! (exit code " << kServerStartFailedExitCode << ")"
                       << std::endl;
    TraceStream(INFO) << "UpdateServiceStatus (SERVICE_STOPPED)" << std::endl;
    m_exitCode = kServerStartFailedExitCode;
    server->StopServer();
    if (!SendServiceStatus({ServiceState::Stopped, 0, 0, kServerStartFailedExitCode})) {
      TraceStream(ERROR) << "UpdateServiceStatus failed!" << std::endl;
    }
    // Nothing is left to run: the service ends as the manager sees it stopped.
    m_wait.Kill();
  }

  // Ends a start still in progress: its start delay is cut short.
  void StopStart() {
    m_stopping = true;
    if (Server* server = m_server) server->GetTapiLayer().CancelStartDelay();
  }

  void ServiceCtrlHandler(int control) {
    FunctionTrace trace("ServiceCtrlHandler()");
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) return;
    TraceStream(INFO) << "nControlCode: SERVICE_CONTROL_STOP" << std::endl;
    if (!SendServiceStatus({ServiceState::StopPending, 1, 15000, 0})) KillService();
    // The server is stopped only once its start is over.
    StopStart();
    if (m_executionThread.joinable()) m_executionThread.join();
    if (m_exitCode == 0) {
      if (Server* server = m_server) server->StopServer();
      KillService();
    }
  }

  void KillService() {
    FunctionTrace trace("KillService()");
    TraceStream(INFO) << "Running SetEvent(killServiceEvent)" << std::endl;
    m_wait.Kill();
    TraceStream(INFO) << "UpdateServiceStatus (SERVICE_STOPPED)" << std::endl;
    SendServiceStatus({ServiceState::Stopped, 0, 0, 0});
  }

  CServiceStopWait m_wait;
  std::thread m_executionThread;
  std::atomic<Server*> m_server{nullptr};
  std::atomic<bool> m_stopping{false};
  std::atomic<std::uint32_t> m_exitCode{0};
};
