// What every program of the suite answers alike: --help, --version and a
// wrong command line.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/suite_programs.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using testsupport::BuiltProgram;
using testsupport::RunProgram;

struct UsageErrorCase {
  std::vector<std::string> args;  // a command line the program cannot use
  int exitCode;
};

// One wrong command line per program. pindrake keeps the installer's own
// exit code (255) for the usage it shows.
const std::map<std::string, UsageErrorCase> kUsageErrors = {
    {"corvith", {{"scramble"}, 2}}, {"phonesim", {{"--colour"}, 2}}, {"pindrake", {{"/install"}, 255}},
    {"qline", {{"frobnicate"}, 2}}, {"rundll32", {{}, 2}},           {"tapictl", {{"frobnicate"}, 2}},
    {"zreg", {{"frobnicate"}, 2}},           {"hollisand", {{"frobnicate"}, 2}},
    {"brackwen", {{"--colour"}, 2}},         {"telephonyd", {{"--colour"}, 2}},
    {"tolmerin", {{"frobnicate"}, 2}},       {"kestavon-certs", {{"make-ca"}, 2}},
    {"zentavrix-dial", {{}, 2}},             {"zentavrix-ring", {{"--colour"}, 2}},
};

// The first line of `text` that names the program: the synopsis in a usage.
std::string SynopsisLine(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) != std::string::npos) return line;
  }
  return {};
}

class ProgramConventionsTest : public testsupport::SystemRootTest {};

TEST_F(ProgramConventionsTest, EveryProgramAnswersHelpVersionAndAWrongCommandLine) {
  const std::vector<std::string> programs = suite_programs::Names();
  ASSERT_FALSE(programs.empty());
  for (const std::string& name : programs) {
    SCOPED_TRACE(name);
    const auto usageError = kUsageErrors.find(name);
    ASSERT_NE(usageError, kUsageErrors.end()) << "no wrong command line known for " << name;

    const testsupport::ProgramResult version = RunProgram(BuiltProgram(name), {"--version"});
    EXPECT_EQ(version, (testsupport::ProgramResult{0, suite_programs::VersionLine(name), ""}));

    const testsupport::ProgramResult help = RunProgram(BuiltProgram(name), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    const std::string synopsis = SynopsisLine(help.out, name);
    EXPECT_NE(synopsis, "") << help.out;
    EXPECT_EQ(RunProgram(BuiltProgram(name), {"-h"}).out, help.out);

    // The usage goes where the error goes, so a script's output stays clean.
    const testsupport::ProgramResult wrong = RunProgram(BuiltProgram(name), usageError->second.args);
    EXPECT_EQ(wrong.exitCode, usageError->second.exitCode);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find(synopsis), std::string::npos) << wrong.err;
  }
}

// Help that could not be written is not reported as done.
TEST_F(ProgramConventionsTest, HelpAndVersionFailWhenTheOutputCannotBeWritten) {
  for (const std::string& name : suite_programs::Names()) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(name + " " + option);
      const testsupport::ProgramResult full =
          RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", BuiltProgram(name).string(), option});
      EXPECT_EQ(full.exitCode, 1) << full.err;
    }
  }
}

// Every manual page states the same exit status: 0 success, 1 failed with
// the reason on standard error, 2 wrong usage. Pindrake keeps the codes
// setup programs expect of an installer.
TEST_F(ProgramConventionsTest, EveryManualPageStatesTheSameExitStatus) {
  for (const std::string& name : suite_programs::Names()) {
    if (name == "pindrake") continue;
    SCOPED_TRACE(name);
    std::ifstream page(std::filesystem::path(ZENTAVRIX_TEST_MAN_DIR) / (name + ".1"));
    ASSERT_TRUE(page) << "no manual page";
    std::stringstream text;
    text << page.rdbuf();
    const std::string all = text.str();
    const std::size_t start = all.find(".SH EXIT STATUS\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = all.find("\n.SH ", start + 1);
    const std::string section = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const char* part : {".B 0\nSuccess.", ".B 1\n", "reason is on standard error", ".B 2\nWrong usage"}) {
      EXPECT_NE(section.find(part), std::string::npos) << part << "\n" << section;
    }
  }
}

}  // namespace
