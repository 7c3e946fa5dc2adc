// The Windows command-line rules: the input is a command line as a
// configured program line or a caller hands it to SplitCommandLine(), and,
// cut at its line breaks, an argument list as JoinCommandLine() gets it.
//
// Oracles: the arguments a line splits into, joined and split again, are
// the same arguments; any argument list whose program name holds no double
// quote (no line can carry one there) joins into a line that splits back
// into that list.
//
// Seeds: the lines of the command-line tests: quoted and unquoted program
// names, "prog"-x, backslashes before quotes in even and odd numbers,
// doubled quotes inside a quoted part, empty arguments, tabs; and argument
// lists with blanks, quotes and trailing backslashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace {

void ExpectSplitsBackInto(const std::vector<std::string>& arguments) {
  if (platform::SplitCommandLine(platform::JoinCommandLine(arguments)) != arguments) __builtin_trap();
}

std::vector<std::string> ArgumentsOf(std::string_view text) {
  std::vector<std::string> arguments;
  if (text.empty()) return arguments;
  for (;;) {
    const std::size_t end = text.find('\n');
    arguments.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  std::erase(arguments.front(), '"');
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ExpectSplitsBackInto(platform::SplitCommandLine(text));
  ExpectSplitsBackInto(ArgumentsOf(text));
  return 0;
}
