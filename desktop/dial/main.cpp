// zentavrix-dial: the desktop's handler of telephone links. The desktop
// entry hands it one "tel:" or "callto:" link (%u); it calls that number
// on the user's line. The link is data: it is parsed here and never handed
// to a shell or another program.

#include "cli/signal_watch.h"
#include "cli/standard_options.h"
#include "desktop/dial/link_dial.h"

namespace {

constexpr const char* kUsage = "usage: zentavrix-dial LINK\n";
constexpr const char* kHelp =
    "\n"
    "Calls the number of a telephone link (tel:+49-30-1234567, tel:1234;phone-context=+4930,\n"
    "callto:+4930...) on the line named by the setting DialLine of the key\n"
    "Software\\Zentavrix\\Desktop (a line name or device number; default the first line),\n"
    "translated for the current dialling location. Shows \"Calling ... on ...\" with a\n"
    "hang-up action and stays until the call ends; errors go to standard error and to a\n"
    "notification. Exit status 0 when the call was placed and ended, 1 when nothing was\n"
    "dialled or the line refused the call.\n";

constexpr cli::ProgramText kProgram{"zentavrix-dial", kUsage, kHelp};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  if (argc != 2) return cli::UsageError(kProgram, "give exactly one link");
  cli::SignalWatch signalWatch;  // before anything starts a thread
  signalWatch.Start([] {});
  const int stopFd = signalWatch.raisedFd();
  int code = 1;
  {
    desktopdial::LinkDial dial(stopFd);
    code = dial.Run(argv[1]);
  }
  return code;
}
