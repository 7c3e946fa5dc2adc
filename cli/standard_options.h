#pragma once

#include <optional>
#include <string>
#include <string_view>

// The options every program of the suite answers alike:
//   --help (or -h)  the usage and the program's details on standard output;
//   --version       "NAME (Zentavrix) VERSION" on standard output;
// both exit 0, or 1 when standard output cannot be written. A usage error
// prints the problem and the usage on standard error and exits 2.
// Any thread may call these; output goes through the C++ standard streams.
namespace cli {

inline constexpr int kExitUsage = 2;

// How a program presents itself. The texts are not copied: they must stay
// alive as long as the ProgramText is used.
struct ProgramText {
  std::string_view name;   // the command as typed, e.g. "zreg"
  std::string_view usage;  // the synopsis, ending in a line break
  std::string_view help;   // what --help adds after the usage (may be empty)
};

// "zreg (Zentavrix) 0.1.0".
std::string VersionLine(std::string_view name);

// When the first argument is "--help", "-h" or "--version", answers it and
// returns the exit status; otherwise returns nothing and prints nothing.
std::optional<int> AnswerHelpOrVersion(const ProgramText& program, int argc, char** argv);

// Prints the usage and the details to standard output; returns the exit
// status (0, or 1 when the text could not be written).
int ShowHelp(const ProgramText& program);

// Prints "NAME: PROBLEM" (unless `problem` is empty) and the usage to
// standard error; returns kExitUsage.
int UsageError(const ProgramText& program, std::string_view problem);

}  // namespace cli
