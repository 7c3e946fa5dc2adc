/*
 * Runs the built rundll32 program as a child process on a command line of module, entry name and
 * rest. It then reads back what the probe module's entry wrote to the file named by ZX_ENTRY_OUT.
 * SetUp points that variable into the test's root and the module path beside the program before
 * any Run.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

class Rundll32Test : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    m_output = m_root.path() / "entry.out";
    setenv("ZX_ENTRY_OUT", m_output.c_str(), 1);
    const std::filesystem::path modules = testsupport::BuiltProgram("rundll32").parent_path() / "../lib/zentavrix";
    setenv("ZENTAVRIX_MODULE_PATH", modules.c_str(), 1);
  }

  int Run(const std::string& rest) {
    int exitCode = -1;
    // The program path is quoted so that a build folder with blanks stays one argument.
    const std::string line = "\"" + testsupport::BuiltProgram("rundll32").string() + "\" " + rest;
    EXPECT_EQ(platform::RunProcess(line, &exitCode), platform::kErrorSuccess);
    return exitCode;
  }

  std::string Recorded() const {
    std::ifstream in(m_output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path m_output;
};

TEST_F(Rundll32Test, CallsEntryOfModuleWithRestOfLine) {
  ASSERT_EQ(Run("zx_entry_probe.tsp, RecordCall /add /language=de \"two words\""), 0);
  EXPECT_EQ(Recorded(), "/add /language=de \"two words\"\n1\nno window\ninstance\n");
}

TEST_F(Rundll32Test, AcceptsLibraryAndEntryWithoutBlankAndEmptyRest) {
  ASSERT_EQ(Run("zx_entry_probe.tsp,RecordCall"), 0);
  EXPECT_EQ(Recorded(), "\n1\nno window\ninstance\n");
}

TEST_F(Rundll32Test, FailsForMissingEntryOrLibraryWithoutCallingAnything) {
  EXPECT_EQ(Run("zx_entry_probe.tsp, NoSuchEntry /add"), 1);
  EXPECT_EQ(Run("zx_no_such_module.tsp, RecordCall"), 1);
  // An empty line exits with 2, apart from the 1 of a module or entry that is not found.
  EXPECT_EQ(Run(""), 2);
  // Only the configured module folder is searched.
  setenv("ZENTAVRIX_MODULE_PATH", m_root.path().c_str(), 1);
  EXPECT_EQ(Run("zx_entry_probe.tsp, RecordCall"), 1);
  // This is checked only at the end, so the missing file shows that none of the four failed runs
  // reached an entry.
  EXPECT_FALSE(std::filesystem::exists(m_output));
}

}  // namespace
