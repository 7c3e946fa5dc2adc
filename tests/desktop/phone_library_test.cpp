// The phone library as an application vendor gets it: installed into a
// prefix, found by pkg-config alone, with the example program built from it
// listing the line and dialling at a phone played in the test.
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_root.h"
#include "wifi_desk_phone.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::RunProgram;

// SetUp writes the desk phone's line into the system root and installs the build into a prefix
// under the temporary root. Both helpers return "" on success.
class PhoneLibraryTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_desk.Configure(), "");
    ASSERT_EQ(desktoptest::InstallBuildInto(m_prefix), "");
  }

  // Only the prefix: no build tree, no system pkg-config folders.
  ProgramOptions FromPrefix() const {
    ProgramOptions options;
    // PKG_CONFIG_LIBDIR replaces pkg-config's default search folders, so only the prefix's .pc
    // files are found. LD_LIBRARY_PATH lets the loader find the installed library when the example
    // runs.
    options.environment = {{"PKG_CONFIG_PATH", std::nullopt},
                           {"PKG_CONFIG_LIBDIR", (m_prefix / "lib/pkgconfig").string()},
                           {"LD_LIBRARY_PATH", (m_prefix / "lib").string()},
                           {"ZENTAVRIX_MODULE_PATH", std::nullopt},
                           {"ZENTAVRIX_BUILD_BIN_DIR", std::nullopt},
                           {"ZENTAVRIX_TELEPHONY", "embedded"}};
    return options;
  }

  std::vector<std::string> PkgConfig(const std::string& what) const {
    // The output is split on whitespace, and each word becomes one compiler argument.
    const ProgramResult result = RunProgram("/usr/bin/pkg-config", {what, "zentavrix-phone"}, FromPrefix());
    EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
    std::istringstream words(result.out);
    std::vector<std::string> flags;
    for (std::string word; words >> word;) flags.push_back(word);
    return flags;
  }

  // Compiles the example with the flags pkg-config gives, nothing else.
  fs::path BuildExample() {
    const fs::path program = m_root.path() / "list_and_dial";
    std::vector<std::string> args = {
        "-std=c99", "-Wall", "-Wextra", "-Werror", ZENTAVRIX_TEST_EXAMPLE, "-o", program.string()};
    for (const std::string& flag : PkgConfig("--cflags")) args.push_back(flag);
    for (const std::string& flag : PkgConfig("--libs")) args.push_back(flag);
    // Split on whitespace like the pkg-config output; an empty macro adds nothing.
    std::istringstream sanitizer(ZENTAVRIX_TEST_SANITIZE_FLAGS);
    for (std::string flag; sanitizer >> flag;) args.push_back(flag);
    const ProgramResult built = RunProgram("/usr/bin/cc", args, FromPrefix());
    // Not fatal: the path is returned even when compiling failed, so callers check that the file
    // exists.
    EXPECT_EQ(built.exitCode, 0) << testing::PrintToString(built);
    return program;
  }

  const fs::path m_prefix = m_root.path() / "prefix";
  desktoptest::WifiDeskPhone m_desk;
};

TEST_F(PhoneLibraryTest, IsAVersionedSharedLibraryThatExportsOnlyItsInterface) {
  const fs::path library = m_prefix / "lib/libzentavrix-phone.so";
  // The unversioned name is a link, to the versioned library.
  ASSERT_TRUE(fs::is_symlink(library));
  EXPECT_TRUE(fs::exists(m_prefix / "include/zentavrix/phone.h"));
  const ProgramResult dynamic = RunProgram("/usr/bin/readelf", {"-d", library.string()});
  // Programs linked against it record the soname ending in .so.1.
  EXPECT_NE(dynamic.out.find("Library soname: [libzentavrix-phone.so.1]"), std::string::npos) << dynamic.out;

  const ProgramResult symbols =
      RunProgram("/usr/bin/nm", {"-D", "--defined-only", "--format=posix", library.string()});
  ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
  std::istringstream lines(symbols.out);
  int exported = 0;
  for (std::string line; std::getline(lines, line);) {
    // In POSIX format each line begins with the symbol name, followed by a space.
    const std::string name = line.substr(0, line.find(' '));
    if (name == "ZENTAVRIX_PHONE_1") continue;  // the version node
    // rfind from position 0 returns 0 only when the name begins with `zx_phone_`.
    EXPECT_EQ(name.rfind("zx_phone_", 0), 0u) << line;
    ++exported;
  }
  EXPECT_GE(exported, 20);
  EXPECT_NE(symbols.out.find("zx_phone_error_text"), std::string::npos);
}

TEST_F(PhoneLibraryTest, TheExampleBuiltWithPkgConfigListsTheLineAndDials) {
  const fs::path example = BuildExample();
  ASSERT_TRUE(fs::exists(example));

  const ProgramResult listed = RunProgram(example, {}, FromPrefix());
  EXPECT_EQ(listed.exitCode, 0) << testing::PrintToString(listed);
  // The whole output must be exactly the line-0 entry, with any non-empty text in the parentheses,
  // followed by "1 lines".
  EXPECT_TRUE(std::regex_search(listed.out,
                                std::regex("^line 0: Zentavrix Quorvanta - Desk phone \\(.+\\)\n1 lines\n$")))
      << listed.out;

  testsupport::StartedProgram dial;
  // Started in the background, because the played phone has to take the dial while the example
  // runs.
  ASSERT_TRUE(dial.Start(example, {"+12125550100"}, FromPrefix()));
  ASSERT_TRUE(m_desk.phone().WaitForDials(1, 30s)) << testing::PrintToString(dial.Finish());
  EXPECT_EQ(m_desk.phone().dialled(), std::vector<std::string>{"+12125550100"});
  // Connected calls the example hangs up itself; one still being set up ends from the far end.
  if (!m_desk.phone().WaitForCallState("IDLE", 3s)) m_desk.phone().HangUp();
  const ProgramResult done = dial.Finish();
  EXPECT_EQ(done.exitCode, 0) << testing::PrintToString(done);
  EXPECT_NE(done.out.find("dialling +12125550100\n"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("call idle\n"), std::string::npos) << done.out;
}

TEST_F(PhoneLibraryTest, TheExampleSaysWhyWhenTheLineCannotDial) {
  const fs::path example = BuildExample();
  // Nothing listens on the line's port any more.
  m_desk.Remove();
  const ProgramResult refused = RunProgram(example, {"+12125550100"}, FromPrefix());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "line 0 is not connected\n");
}

}  // namespace
