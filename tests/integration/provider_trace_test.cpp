// A provider's trace inside a tool: the tool's standard output carries its
// results only; the trace goes to the trace file and, when asked for, to
// standard error.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/private_folder.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

class ProviderTraceTest : public testsupport::SystemRootTest {
 protected:
  static testsupport::ProgramResult Tapictl(const std::vector<std::string>& args,
                                            const testsupport::ProgramOptions& options = {}) {
    return testsupport::RunProgram(testsupport::BuiltProgram("tapictl"), args, options);
  }
};

TEST_F(ProviderTraceTest, ToolOutputCarriesResultsOnlyWhileTheProviderTracesElsewhere) {
  platform::RegistryStore store;
  const std::string key = "Software\\Zentavrix\\log\\Quorvanta";
  ASSERT_EQ(store.CreateKeyPath(key), platform::kErrorSuccess);
  ASSERT_EQ(store.SetDword(key, "TraceToFile", 1), platform::kErrorSuccess);

  const testsupport::ProgramResult added = Tapictl({"providers", "add", "quorvanta.tsp"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out.rfind("added ", 0), 0u) << added.out;
  EXPECT_EQ(added.out.find('\n'), added.out.size() - 1) << added.out;

  testsupport::ProgramOptions debugOutput;
  debugOutput.environment["ZENTAVRIX_DEBUG_OUTPUT"] = "1";
  for (const testsupport::ProgramOptions& options : {testsupport::ProgramOptions{}, debugOutput}) {
    const testsupport::ProgramResult lines = Tapictl({"lines"}, options);
    EXPECT_EQ(lines.exitCode, 0) << lines.err;
    EXPECT_EQ(lines.out, "lines 0\n");
  }
  // The provider did trace its start, to the file and to standard error.
  EXPECT_NE(Tapictl({"lines"}, debugOutput).err.find(" Quorvanta "), std::string::npos);
  std::ifstream file(platform::PrivateFolder() + "Quorvanta.log");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find(" >> ENTER"), std::string::npos) << text.str();
}

}  // namespace
