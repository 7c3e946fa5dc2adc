/*
 * Answers the options shared by the suite's programs. VersionLine joins the program name with the
 * suite name and version, which are preprocessor string literals concatenated at compile time.
 * AnswerHelpOrVersion looks only at argv[1] and uses ShowHelp or prints the version line; both
 * report a failed write through Written. UsageError writes the problem and the usage to standard
 * error.
 */
#include "cli/standard_options.h"

#include <iostream>

namespace cli {
namespace {

// A help text piped into a closed or full output must not look like success.
int Written(std::ostream& out) {
  // Flushing first makes buffered write errors show in the stream state before the check.
  out.flush();
  return out ? 0 : 1;
}

}  // namespace

std::string VersionLine(std::string_view name) {
  // Both macros must expand to string literals so adjacent-literal concatenation works.
  return std::string(name) + " (" ZENTAVRIX_SUITE_NAME ") " ZENTAVRIX_VERSION;
}

std::optional<int> AnswerHelpOrVersion(const ProgramText& program, int argc, char** argv) {
  // With no arguments there is nothing to answer.
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  // Only the first argument counts; "--help" later on the command line is left to the program.
  if (first == "--help" || first == "-h") return ShowHelp(program);
  if (first == "--version") {
    std::cout << VersionLine(program.name) << '\n';
    return Written(std::cout);
  }
  return std::nullopt;
}

int ShowHelp(const ProgramText& program) {
  std::cout << program.usage;
  if (!program.help.empty()) std::cout << '\n' << program.help;
  return Written(std::cout);
}

int UsageError(const ProgramText& program, std::string_view problem) {
  if (!problem.empty()) std::cerr << program.name << ": " << problem << '\n';
  // Flushed so the usage appears even if the program exits without unwinding streams.
  std::cerr << program.usage << std::flush;
  return kExitUsage;
}

}  // namespace cli
