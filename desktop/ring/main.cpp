// zentavrix-ring: shows the calls that ring on the user's lines as desktop
// notifications. Started per user by its autostart entry (off until the
// user turns it on) and always through the telephonyd host, so the lines
// stay with the host and every application sees the same calls.
#include <stdlib.h>

#include "cli/signal_watch.h"
#include "cli/standard_options.h"
#include "desktop/ring/ring_notifier.h"

namespace {

constexpr const char* kUsage = "usage: zentavrix-ring\n";
constexpr const char* kHelp =
    "\n"
    "Watches every line through telephonyd and shows a notification for each call\n"
    "that rings, with the caller's number and name and the actions Answer and Reject;\n"
    "a call that ends unanswered becomes \"Missed call from ...\", one answered\n"
    "elsewhere is withdrawn. A line that does not open or whose provider reports a\n"
    "problem is shown once with the reason. Keeps running while telephonyd or the\n"
    "notification server restart; its log is standard error. Ends on SIGTERM or SIGINT.\n";

constexpr cli::ProgramText kProgram{"zentavrix-ring", kUsage, kHelp};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  if (argc != 1) return cli::UsageError(kProgram, "takes no arguments");
  // Loading the providers here would take the phones from the host.
  setenv("ZENTAVRIX_TELEPHONY", "server", 1);
  cli::SignalWatch signalWatch;  // before anything starts a thread
  signalWatch.Start([] {});
  const int stopFd = signalWatch.raisedFd();
  int code = 1;
  {
    desktopring::RingNotifier notifier(stopFd);
    code = notifier.Run();
  }
  return code;
}
