// telephonyd: the shared telephony host. Loads the providers of the provider
// list once, hosts them with one worker per provider, and serves every
// application process of the machine over a Unix domain socket, so that all
// of them share the lines and calls. Provider trace lines go to this
// program's output (the journal under the service manager).
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/trace_log.h"
#include "telephony/daemon/application_server.h"
#include "telephony/daemon/peer_access.h"
#include "telephony/daemon/service_notify.h"
#include "telephony/line_runtime.h"
#include "platform/system_root.h"
#include "telephony/telephony_socket.h"
#include "cli/standard_options.h"

namespace {

constexpr const char* kUsage =
    "usage: telephonyd [--group GROUP]\n"
    "\n"
    "Hosts the telephony providers and serves applications on the socket\n"
    "run/zentavrix/telephony.sock below the system root until SIGTERM or SIGINT.\n"
    "  --group GROUP   members of GROUP may use the daemon too (besides root and\n"
    "                  the daemon's own user); the socket is given that group.\n";

constexpr cli::ProgramText kProgram{"telephonyd", kUsage,
                                    "\nApplications use it when it answers on its socket, or always with\n"
                                    "ZENTAVRIX_TELEPHONY=server; ZENTAVRIX_TELEPHONY=embedded makes them\n"
                                    "host the providers themselves.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) {
    return *answered;
  }
  std::optional<gid_t> group;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--group" && i + 1 < argc) {
      group = telephonyd::FindGroup(argv[++i]);
      if (!group) {
        return cli::UsageError(kProgram, std::string("no such group: ") + argv[i]);
      }
    } else {
      return cli::UsageError(kProgram, "unknown argument: " + arg);
    }
  }

  // The stop signals are taken by this thread alone: blocked before any
  // other thread starts, so every thread inherits the block.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  InitTrace("telephonyd");
  HLINEAPP own = 0;
  DWORD devices = 0;
  DWORD version = 0;
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof(params);
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  // The daemon's own application keeps the providers loaded while no other is attached.
  if (const LONG result = telephony::Runtime::Initialize(&own, "telephonyd", &devices, &version, &params);
      result != 0) {
    std::cerr << "telephonyd: the providers cannot be loaded (the provider list cannot be read)" << std::endl;
    return 1;
  }
  std::shared_ptr<telephony::Runtime> runtime = telephony::Runtime::Current();
  telephonyd::ApplicationServer server(runtime, telephonyd::PeerAccess(::getuid(), group), group);
  std::string error;
  if (!server.Listen(&error)) {
    std::cerr << "telephonyd: " << error << std::endl;
    telephony::Runtime::Shutdown(own);
    return 1;
  }
  runtime->SetDialogHost([&server](HLINEAPP app, const telephony::Runtime::HostedDialog& dialog) {
    return server.SendDialog(app, dialog);
  });
  server.Start();
  // Lines and providers added or removed with the tools while the host runs reach the
  // applications; the daemon's own application reads nothing, so what the
  // change sends it is taken off its queue.
  runtime->WatchStore([runtime = runtime.get(), own] {
    LINEMESSAGE message{};
    while (runtime->GetMessage(own, &message, 0) == 0) {
    }
  });
  TraceStream(INFO) << "telephonyd: serving " << devices << " lines on " << telephony::TelephonySocketPath().string()
                    << std::endl;
  telephonyd::NotifyReady();

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  telephonyd::NotifyStopping();
  TraceStream(INFO) << "telephonyd: stopping on signal " << signal << std::endl;
  server.Stop();
  runtime->SetDialogHost(nullptr);
  runtime.reset();
  telephony::Runtime::Shutdown(own);  // each provider's worker is given 5 s to end
  return 0;
}
