#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <mutex>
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

// Why the server's network side did not start listening; empty when it
// listens or the server has no network side.
template <class Server>
std::string NetworkStartFailure(Server& server) {
  if constexpr (requires { server.GetNetworkLayer().StartFailure(); }) {
    const std::string failure = server.GetNetworkLayer().StartFailure();
    return failure.empty() ? failure : "Failed to start server: " + failure;
  } else {
    return {};
  }
}

// Console mode: starts the server, runs the operator's console on standard
// input and output, and stops the server when the console ends. A server
// that did not start, or does not listen, runs no console: the reason is
// printed on standard error and the result is false. While the console runs
// the trace stays off the terminal (its file still gets it) unless
// `traceOnConsole`; the console's "trace on|off" switches it.
template <class Server>
bool StartAsApplication(bool traceOnConsole = false) {
  FunctionTrace trace("StartAsApplication()");
  Server* server = &ProcessServer<Server>();
  SetTraceToStandardOutput(traceOnConsole);
  bool started = server->StartServer();
  std::string failure = started ? NetworkStartFailure(*server) : std::string("TAPI-Server Start failed!");
  if (failure.empty()) {
    RunCommandConsole(server->GetTapiLayer());
    SetTraceToStandardOutput(true);  // nobody types any more: the stop may be seen
  } else {
    SetTraceToStandardOutput(true);
    started = false;
    TraceStream(ERROR) << failure << std::endl;
    std::cerr << "brackwen: " << failure << std::endl;
  }
  // Also after a failed start: what did start ends in order rather than
  // under the process's exit.
  server->StopServer();
  return started;
}

// Service mode under the service manager: reports the start, starts the
// server on a thread of its own, reports it running (READY=1) only once it
// has started and listens, and stops it on SIGTERM or SIGINT (the stop
// control), reporting each step through the notify socket. A start that
// fails, or a server that cannot listen, is reported stopped with the
// reason and ends the process with a failure. SIGHUP reloads what the
// server can reload (its TLS files).
template <class Server>
class CServiceHost {
 public:
  static constexpr int SERVICE_CONTROL_STOP = 1;
  static constexpr int SERVICE_CONTROL_SHUTDOWN = 5;

  // Without `reportToManager` (a foreground run under another supervisor)
  // the states are only traced: nobody listens on a notify socket.
  explicit CServiceHost(bool reportToManager = true) : m_reportToManager(reportToManager) {}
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
    TraceStream(INFO) << "Waiting for killServiceEvent (INFINITE)" << std::endl;
    for (;;) {
      const CServiceStopWait::Wake wake = m_wait.Wait();
      if (wake == CServiceStopWait::Wake::StopControl) {
        ServiceCtrlHandler(SERVICE_CONTROL_STOP);
      } else if (wake == CServiceStopWait::Wake::Reload) {
        Reload();
      } else {
        break;
      }
    }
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
    if (!Report(status)) return false;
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
    if (!server->StartServer()) {
      if (m_stopping) return;  // cut short by the stop, which reports the end
      TraceStream(ERROR) << "TAPI-Server Start failed! (exit code " << kServerStartFailedExitCode << ")"
                         << std::endl;
      StartFailed(*server, {});
      return;
    }
    const std::string failure = NetworkStartFailure(*server);
    if (!failure.empty()) {
      if (m_stopping) return;
      TraceStream(ERROR) << failure << " (exit code " << kServerStartFailedExitCode << ")" << std::endl;
      StartFailed(*server, failure);
      return;
    }
    TraceStream(DEBUG) << "TAPI-Server Start successfull!" << std::endl;
    bool reported = false;
    {
      // A stop that has begun is not followed by a report of running.
      std::lock_guard lock(m_reportMutex);
      if (m_stopping) return;
      reported = UpdateServiceStatus({ServiceState::Running, 3, 1000, 0}, ServiceState::StartPending);
      m_running = reported;
    }
    if (!reported) {
      TraceStream(ERROR) << "UpdateServiceStatus failed: " << errno << std::endl;
      m_exitCode = 1;
      server->StopServer();
      KillService();
      return;
    }
    // Lines open to the network without protection are shown where the
    // operator looks at the service.
    if constexpr (requires { server->SecurityWarning(); }) {
      const std::string warning = server->SecurityWarning();
      if (!warning.empty() && m_reportToManager) {
        SendServiceStatusLine(std::string(ServiceStateName(ServiceState::Running)) + ": " + warning);
      }
    }
  }

  // The start failed (`reason`, or the server's start when empty): the
  // server stops and the service ends reported stopped with the reason.
  void StartFailed(Server& server, const std::string& reason) {
    TraceStream(INFO) << "UpdateServiceStatus (SERVICE_STOPPED)" << std::endl;
    m_exitCode = kServerStartFailedExitCode;
    server.StopServer();
    if (!Report({ServiceState::Stopped, 0, 0, kServerStartFailedExitCode}, reason)) {
      TraceStream(ERROR) << "UpdateServiceStatus failed!" << std::endl;
    }
    // Nothing is left to run: the service ends as the manager sees it stopped.
    m_wait.Kill();
  }

  // SIGHUP: the running server reads what it can reload again.
  void Reload() {
    FunctionTrace trace("Reload()");
    Server* server = m_server;
    if (server == nullptr || !m_running || m_stopping) return;
    if constexpr (requires { server->GetNetworkLayer().ReloadSecurity(); }) server->GetNetworkLayer().ReloadSecurity();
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
    {
      std::lock_guard lock(m_reportMutex);
      m_stopping = true;
      if (!Report({ServiceState::StopPending, 1, 15000, 0})) KillService();
    }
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
    Report({ServiceState::Stopped, 0, 0, 0});
  }

  // Tells the manager `status`; true when it took it, or when there is no
  // manager to tell.
  bool Report(const ServiceStatus& status, const std::string& reason = {}) {
    return !m_reportToManager || SendServiceStatus(status, reason);
  }

  const bool m_reportToManager;
  CServiceStopWait m_wait;
  std::thread m_executionThread;
  std::atomic<Server*> m_server{nullptr};
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_running{false};  // reported running; reloads are taken from then on
  std::mutex m_reportMutex;            // orders the report of running against the stop's
  std::atomic<std::uint32_t> m_exitCode{0};
};

// Writes a trace line to standard error, where a foreground run logs.
inline void TraceToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

// A foreground run for supervisors other than systemd: the service without
// the console and without a notify socket, stopped in order by SIGTERM or
// SIGINT. Returns as ServiceMain does. Its trace belongs on standard error
// (standard output stays empty): see TraceOnStandardErrorOnly.
// Call TraceOnStandardErrorOnly before anything is traced.
inline void TraceOnStandardErrorOnly() {
  SetTraceToStandardOutput(false);
  SetDebugOutputHook(&TraceToStandardError);
}

template <class Server>
std::uint32_t RunInForeground() {
  FunctionTrace trace("RunInForeground()");
  return CServiceHost<Server>(false).ServiceMain();
}
