#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/trace_log.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/run_program.h"
#include "support/temp_root.h"

namespace {

using Result = testsupport::ProgramResult;

class ZregTest : public testsupport::SystemRootTest {
 protected:
  // Runs the built zreg with `args` in the test's system root.
  static Result Run(const std::vector<std::string>& args) { return testsupport::RunProgram(ZREG_PROGRAM, args); }
};

TEST_F(ZregTest, SetGetListAndDeleteRoundTrip) {
  const std::string key = "Software\\Zentavrix\\Quorvanta\\Provider_0";
  EXPECT_EQ(Run({"set", key, "LineName", "--string", "Office phone"}).exitCode, 0);
  EXPECT_EQ(Run({"set", key, "Port", "--dword", "0x1770"}).exitCode, 0);
  EXPECT_EQ(Run({"set", "Software\\Zentavrix\\Quorvanta", "NumLines", "--dword", "1"}).exitCode, 0);

  Result get = Run({"get", "software\\zentavrix\\quorvanta\\provider_0", "port"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.out, "6000\n");
  EXPECT_EQ(Run({"get", key, "LineName"}).out, "Office phone\n");

  // What zreg wrote is what the suite reads.
  platform::RegistryStore store;
  platform::RegistryValue value;
  ASSERT_EQ(store.GetValue(key, "LineName", &value), platform::kErrorSuccess);
  EXPECT_EQ(value.text, "Office phone");

  Result list = Run({"list", "Software\\Zentavrix"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out,
            "Software\\Zentavrix\n"
            "\n"
            "Software\\Zentavrix\\Quorvanta\n"
            "    NumLines    REG_DWORD    0x1 (1)\n"
            "\n"
            "Software\\Zentavrix\\Quorvanta\\Provider_0\n"
            "    LineName    REG_SZ    Office phone\n"
            "    Port    REG_DWORD    0x1770 (6000)\n"
            "\n");

  EXPECT_EQ(Run({"delete-value", key, "PORT"}).exitCode, 0);
  Result missing = Run({"get", key, "Port"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("The system cannot find the file specified."), std::string::npos) << missing.err;

  EXPECT_EQ(Run({"delete-key", "Software\\Zentavrix\\Quorvanta"}).exitCode, 0);
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\Quorvanta"), platform::kErrorFileNotFound);
  EXPECT_EQ(Run({"list", "Software\\Zentavrix\\Quorvanta"}).exitCode, 1);
  EXPECT_EQ(Run({"delete-key", "Software\\Zentavrix\\Quorvanta"}).exitCode, 1);
}

TEST_F(ZregTest, OperatorSwitchesATraceLevelOn) {
  InitTrace("Brackwen");
  EXPECT_FALSE(IsTraceLevelOn(DEBUG));
  Result before = Run({"get", "Software\\Zentavrix\\log\\Brackwen", "DebugLevel_DEBUG"});
  EXPECT_EQ(before.out, "0\n");

  ASSERT_EQ(Run({"set", "Software\\Zentavrix\\log\\Brackwen", "DebugLevel_DEBUG", "--dword", "1"}).exitCode, 0);
  InitTrace("Brackwen");
  EXPECT_TRUE(IsTraceLevelOn(DEBUG));
}

TEST_F(ZregTest, BadCommandLinesExitWithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"get", "Software"},
      {"set", "Software", "X", "--dword", "-1"},
      {"set", "Software", "X", "--dword", "4294967296"},
      {"set", "Software", "X", "--dword", "12abc"},
      {"set", "Software", "X", "--binary", "00"},
      {"delete-key", "\\"},
      {"list", "a", "b"},
  };
  for (const std::vector<std::string>& args : cases) {
    Result result = Run(args);
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    EXPECT_EQ(result.exitCode, 2) << joined;
    EXPECT_NE(result.err.find("Usage:"), std::string::npos) << joined;
  }
  // Nothing was written by a refused command.
  platform::RegistryStore store;
  platform::RegistryValue value;
  EXPECT_EQ(store.GetValue("Software", "X", &value), platform::kErrorFileNotFound);
  EXPECT_EQ(Run({"help"}).exitCode, 0);
}

TEST_F(ZregTest, UnusableStoreIsAFailure) {
  // A file where the store's folder belongs.
  std::filesystem::create_directories(m_root.path() / "var/lib");
  std::ofstream(m_root.path() / "var/lib/zentavrix") << "not a folder";
  Result result = Run({"list"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot open the registry store"), std::string::npos) << result.err;
}

}  // namespace
