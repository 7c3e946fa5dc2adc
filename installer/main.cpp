// Pindrake: adds or removes a telephony provider of the suite.
//   pindrake [/quorvanta | /kestavon] /install [/silent]
//   pindrake [/quorvanta | /kestavon] /uninstall [/silent]
#include <iostream>
#include <string>
#include <vector>

#include "cli/standard_options.h"
#include "common/trace_log.h"
#include "installer/install_messages.h"
#include "installer/provider_installer.h"
#include "platform/command_line.h"

namespace {

constexpr cli::ProgramText kProgram{
    "pindrake", installer::kUsageText,
    "Adds one of the suite's telephony providers to the machine's provider list,\n"
    "or removes it. The switches may stand anywhere on the line and are\n"
    "case-sensitive; /quorvanta wins over /kestavon, /uninstall over /install.\n"
    "/silent suppresses the information messages, never a failure.\n"
    "\n"
    "Exit status: 1 done or nothing to do (also after a failed removal); 0 no\n"
    "action given, or the provider was listed meanwhile by another installer;\n"
    "255 usage shown or adding failed. --help and --version are answered only\n"
    "when alone on the line.\n"};

}  // namespace

int main(int argc, char** argv) {
  // Answered only alone on the line, so that every line carrying a switch
  // keeps its meaning for the setup programs that run the installer.
  if (argc == 2) {
    if (const auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  }
  // The telephony runtime runs inside this process and its trace would write
  // to our standard output; the installer speaks only through its messages.
  for (int level = 0; level < kTraceLevelCount; ++level) {
    SetTraceLevel(level, false);
  }
  // The switches are searched in the command line as one text, as the
  // program would see it on the platform it was written for.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return installer::RunInstaller(platform::JoinCommandLine(arguments), std::cout, std::cerr);
}
