/*
 * Checks `platform::SplitCommandLine` against the Windows splitting rules, and checks that output
 * from `JoinCommandLine` splits back into the same list.
 */
#include "platform/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Arguments expected;
};

// Outside the program name, a run of 2n backslashes before a quote gives n backslashes and the
// quote toggles quoting; 2n+1 gives n backslashes and a literal quote. Backslashes not followed by
// a quote stay as typed. For example, `a\\"b c"` gives `a\b c`.
TEST(CommandLineTest, SplitsByWindowsRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      {R"("C:\Program Files\app.exe" x)", {R"(C:\Program Files\app.exe)", "x"}},
      // The quoted program name ends at its closing quote; no blank needed.
      {R"("/opt/dialer"--number 0301234)", {"/opt/dialer", "--number", "0301234"}},
      {R"(prog\ "a b" c)", {R"(prog\)", "a b", "c"}},
      {R"(p "a b"c d)", {"p", "a bc", "d"}},
      {R"(p a\\b)", {"p", R"(a\\b)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p "a\\\\" b)", {"p", R"(a\\)", "b"}},
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {R"(p """" x)", {"p", R"(")", "x"}},
      {R"(p "unterminated rest)", {"p", "unterminated rest"}},
      {R"x(p 0(30);123 "$(id)" `x` *)x", {"p", "0(30);123", "$(id)", "`x`", "*"}},
  };
  // The input line is printed on failure, so the failing case can be found.
  for (const SplitCase& item : cases) {
    EXPECT_EQ(platform::SplitCommandLine(item.line), item.expected) << "line: " << item.line;
  }
}

// The samples include an empty argument, trailing backslashes, embedded quotes, a tab and shell
// characters.
TEST(CommandLineTest, JoinedArgumentsSplitBackUnchanged) {
  const Arguments samples[] = {
      {"prog"},
      {"/path with space/prog", "plain", "", "two words", R"(quote"inside)", R"(trail\)", R"(trail\\)",
       R"(mid\"dle)", "tab\there", "0(30);1"},
  };
  for (const Arguments& arguments : samples) {
    // Joining must quote and escape so that each sample survives the round trip exactly.
    const std::string line = platform::JoinCommandLine(arguments);
    EXPECT_EQ(platform::SplitCommandLine(line), arguments) << "line: " << line;
  }
}

}  // namespace
