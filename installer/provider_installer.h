#pragma once

#include <ostream>
#include <string_view>

// The installer's main flow: adds or removes the provider the command line
// names and says so. Messages are written as lines, information texts to
// `information`, warnings and the usage (for a line naming no provider) to
// `warnings`; nothing waits for input.
namespace installer {

// Returns the exit code (see install_messages.h).
int RunInstaller(std::string_view commandLine, std::ostream& information, std::ostream& warnings);

}  // namespace installer
