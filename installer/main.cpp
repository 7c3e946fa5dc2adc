// Pindrake: adds or removes a telephony provider of the suite.
//   pindrake [/quorvanta | /kestavon] /install [/silent]
//   pindrake [/quorvanta | /kestavon] /uninstall [/silent]
#include <iostream>
#include <string>
#include <vector>

#include "common/trace_log.h"
#include "installer/provider_installer.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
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
