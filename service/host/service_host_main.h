#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/trace_log.h"
#include "platform/win_errors.h"
#include "service/host/host_command_line.h"
#include "service/host/service_control.h"
#include "service/host/service_mode.h"

// The host program's main over its core object `Server` (see
// service_mode.h): traces under "Brackwen", does what the first argument
// asks and returns the process's exit status. Windows error numbers do not
// fit an exit status, so the status is 0 on success and 1 on failure, and
// the error number is traced.
template <class Server>
int RunServiceHost(int argc, char** argv) {
  InitTrace("Brackwen");
  std::uint32_t code = platform::kErrorSuccess;
  const HostAction action = HostActionOf(argc > 1 ? argv[1] : "");
  if (action == HostAction::Foreground) TraceOnStandardErrorOnly();
  // "--trace" after the action keeps the trace on the console from the start.
  const bool traceOnConsole = argc > 2 && std::string_view(argv[2]) == "--trace";
  {
    FunctionTrace trace("main()");
    switch (action) {
      case HostAction::Start:
        code = StartvTSPService();
        break;
      case HostAction::Stop:
        code = StopvTSPService();
        break;
      case HostAction::Foreground:
        code = RunInForeground<Server>();
        break;
      case HostAction::Application:
        if (!StartAsApplication<Server>(traceOnConsole)) code = kServerStartFailedExitCode;
        break;
      case HostAction::Install:
        code = InstallService(getExecutablePath());
        break;
      case HostAction::Uninstall:
        code = UnInstallService();
        break;
      case HostAction::Service: {
        TraceStream(INFO) << "Running StartServiceCtrlDispatcher()" << std::endl;
        const char* notifySocket = std::getenv("NOTIFY_SOCKET");
        if (notifySocket != nullptr && *notifySocket != '\0') {
          code = CServiceHost<Server>().ServiceMain();
        } else {
          // Not started by the service manager: someone at a terminal.
          TraceStream(INFO) << "StartServiceCtrlDispatcher() failed: "
                            << platform::kErrorFailedServiceControllerConnect
                            << " for debug-mode please start with /a parameter!" << std::endl;
          if (!StartAsApplication<Server>(traceOnConsole)) code = kServerStartFailedExitCode;
        }
        break;
      }
    }
  }
  if (code != platform::kErrorSuccess) TraceStream(ERROR) << "Exit code: " << code << std::endl;
  return code == platform::kErrorSuccess ? 0 : 1;
}
