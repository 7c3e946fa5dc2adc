// Where programs started from PATH find their modules: beside their own
// installed binary, never below the folder they happen to be run in.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class ModuleFolderTest : public testsupport::SystemRootTest {
 protected:
  // Runs a program by its bare name, found on PATH as a user's shell would,
  // in `workingDirectory` and without a configured module folder.
  testsupport::ProgramResult RunFromPath(const fs::path& bin, const std::string& name,
                                         const std::vector<std::string>& args,
                                         const fs::path& workingDirectory) {
    const char* path = std::getenv("PATH");
    const std::string searchPath = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    setenv("PATH", searchPath.c_str(), 1);  // posix_spawnp searches our own PATH
    testsupport::ProgramOptions options;
    options.environment["PATH"] = searchPath;
    options.environment["ZENTAVRIX_MODULE_PATH"] = std::nullopt;
    options.environment["ZX_ENTRY_OUT"] = (m_root.path() / "entry.out").string();
    options.workingDirectory = workingDirectory;
    return testsupport::RunProgram(name, args, options);
  }
};

TEST_F(ModuleFolderTest, ALibraryPlantedBelowTheCurrentFolderIsNeverLoaded) {
  const fs::path work = m_root.path() / "work";
  const fs::path builtModules =
      testsupport::BuiltProgram("rundll32").parent_path() / ".." / "lib" / "zentavrix";
  fs::create_directories(work / "lib" / "zentavrix");
  // A library with the provider's name and an entry that leaves a trace when called.
  fs::copy_file(builtModules / "zx_entry_probe.tsp", work / "lib" / "zentavrix" / "quorvanta.tsp");
  const fs::path bin = testsupport::BuiltProgram("rundll32").parent_path();

  const testsupport::ProgramResult launched =
      RunFromPath(bin, "rundll32", {"quorvanta.tsp,", "RecordCall"}, work);
  EXPECT_EQ(launched.exitCode, 1) << launched.err;  // the real provider has no such entry
  EXPECT_FALSE(fs::exists(m_root.path() / "entry.out"));

  // The dialer takes the real provider from beside its own binary.
  const testsupport::ProgramResult added =
      RunFromPath(bin, "tapictl", {"providers", "add", "quorvanta.tsp"}, work);
  EXPECT_EQ(added.exitCode, 0) << added.out << added.err;
  EXPECT_NE(added.out.find("added "), std::string::npos) << added.out;
}

// Installs the whole build into a prefix, which takes a while.
TEST_F(ModuleFolderTest, InstalledProgramsFindTheirProvidersFromAnyFolder) {
  const fs::path prefix = m_root.path() / "prefix";
  testsupport::ProgramOptions slow;
  slow.timeout = std::chrono::minutes(5);
  const testsupport::ProgramResult install =
      testsupport::RunProgram(ZENTAVRIX_TEST_CMAKE_COMMAND,
                              {"--install", ZENTAVRIX_TEST_BUILD_DIR, "--prefix", prefix.string()}, slow);
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  ASSERT_TRUE(fs::exists(prefix / "lib" / "zentavrix" / "quorvanta.tsp"));

  const fs::path elsewhere = m_root.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path bin = prefix / "bin";
  const testsupport::ProgramResult added =
      RunFromPath(bin, "tapictl", {"providers", "add", "quorvanta.tsp"}, elsewhere);
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  const testsupport::ProgramResult listed = RunFromPath(bin, "tapictl", {"providers"}, elsewhere);
  EXPECT_NE(listed.out.find("quorvanta.tsp"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("providers 1"), std::string::npos) << listed.out;
}

}  // namespace
