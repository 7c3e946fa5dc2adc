// `cmake --install` into a fresh prefix: every program lands in bin/ with its
// manual page and answers --version from there.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/suite_programs.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;

// Gives an empty string when the file is missing or empty, which fails the check it is used in.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Upper(std::string text) {
  // The lambda takes unsigned char, since toupper is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

class InstallTest : public testsupport::SystemRootTest {};

TEST_F(InstallTest, InstallsEveryProgramWithItsManualPage) {
  const fs::path prefix = m_root.path() / "prefix";
  testsupport::ProgramOptions install;
  // A generous timeout, since the install copies every program of the build.
  install.timeout = std::chrono::seconds(100);
  const testsupport::ProgramResult installed =
      RunProgram(ZENTAVRIX_TEST_CMAKE_COMMAND,
                 {"--install", ZENTAVRIX_TEST_BUILD_DIR, "--prefix", prefix.string()}, install);
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

  std::set<std::string> inBin;
  for (const fs::directory_entry& entry : fs::directory_iterator(prefix / "bin")) {
    inBin.insert(entry.path().filename().string());
  }
  const std::vector<std::string> programs = suite_programs::Names();
  // Compared as sets: exactly the suite's programs, no extra file, order ignored.
  EXPECT_EQ(inBin, std::set<std::string>(programs.begin(), programs.end()));

  // Installed programs find nothing through the build tree.
  testsupport::ProgramOptions fromPrefix;
  // With these unset, the programs cannot find anything through the build tree.
  fromPrefix.environment = {{"ZENTAVRIX_MODULE_PATH", std::nullopt},
                            {"ZENTAVRIX_BUILD_BIN_DIR", std::nullopt}};
  for (const std::string& name : inBin) {
    SCOPED_TRACE(name);
    const fs::path page = prefix / "share/man/man1" / (name + ".1");
    // A starts-with test: for tapictl the page must begin with ".TH TAPICTL 1 ".
    EXPECT_EQ(FirstLine(page).rfind(".TH " + Upper(name) + " 1 ", 0), 0u) << page;
    const testsupport::ProgramResult version = RunProgram(prefix / "bin" / name, {"--version"}, fromPrefix);
    // Exit code, output and an empty error stream must all match.
    EXPECT_EQ(version, (testsupport::ProgramResult{0, suite_programs::VersionLine(name), ""}));
  }
}

}  // namespace
