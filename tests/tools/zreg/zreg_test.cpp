/*
 * Runs the built zreg program, whose path comes from ZREG_PROGRAM, against a temporary system
 * root, and checks the store it writes against what the suite's registry and trace code read.
 * Tests cover set/get/list/delete round trips with case-insensitive names, usage errors exiting 2,
 * failures exiting 1 with a reason, and stores that are missing, unusable or unreadable. They also
 * cover limits on key depth and name length. Permission tests rerun zreg as user 65534 through
 * setpriv and are skipped when the test is not root or setpriv cannot run it.
 */
#include <unistd.h>

#include <filesystem>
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
  static Result Run(const std::vector<std::string>& args) {
    return testsupport::RunProgram(ZREG_PROGRAM, args);
  }

  // Runs zreg as the unprivileged user "nobody" (root passes every
  // permission check, so only another user shows what a user meets).
  static Result RunAsNobody(const std::vector<std::string>& args) {
    // setpriv sets the real and effective user and group to 65534 and clears supplementary groups,
    // so no group of the caller grants access.
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", ZREG_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunProgram("setpriv", all);
  }

  // Empty when RunAsNobody can work here; else why not.
  std::string NobodyUnavailable() const {
    // Only root can switch user. The root folder is opened to 0755 so nobody can reach the store
    // beneath it, leaving the store's own permissions to decide.
    if (getuid() != 0) return "needs root to switch to nobody";
    std::filesystem::permissions(m_root.path(), std::filesystem::perms(0755));
    // A help run proves setpriv and the binary work for this user, so a later failure reflects
    // store permissions rather than setup.
    const Result probe = RunAsNobody({"help"});
    if (probe.exitCode != 0) return "setpriv cannot run zreg as nobody: " + testing::PrintToString(probe);
    return {};
  }
};

TEST_F(ZregTest, SetGetListAndDeleteRoundTrip) {
  const std::string key = "Software\\Zentavrix\\Quorvanta\\Provider_0";
  EXPECT_EQ(Run({"set", key, "LineName", "--string", "Office phone"}).exitCode, 0);
  // The value is given in hex as 0x1770 and is read back as decimal 6000.
  EXPECT_EQ(Run({"set", key, "Port", "--dword", "0x1770"}).exitCode, 0);
  EXPECT_EQ(Run({"set", "Software\\Zentavrix\\Quorvanta", "NumLines", "--dword", "1"}).exitCode, 0);

  // Key and value names are matched ignoring case.
  Result get = Run({"get", "software\\zentavrix\\quorvanta\\provider_0", "port"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.out, "6000\n");
  EXPECT_EQ(Run({"get", key, "LineName"}).out, "Office phone\n");

  // What zreg wrote is what the suite reads.
  platform::RegistryStore store;
  platform::RegistryValue value;
  // Reading through RegistryStore directly shows that zreg writes the same store and format the
  // library reads.
  ASSERT_EQ(store.GetValue(key, "LineName", &value), platform::kErrorSuccess);
  EXPECT_EQ(value.text, "Office phone");

  Result list = Run({"list", "Software\\Zentavrix"});
  EXPECT_EQ(list.exitCode, 0);
  // Each key is printed, followed by its subkeys, with an empty line after each key. Values are
  // indented four spaces, and DWORDs appear in hex and decimal.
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

  // "PORT" matches case-insensitively; afterwards get fails with the system's file-not-found text.
  EXPECT_EQ(Run({"delete-value", key, "PORT"}).exitCode, 0);
  Result missing = Run({"get", key, "Port"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("The system cannot find the file specified."), std::string::npos) << missing.err;

  // Deleting the key takes its subkey with it, so a list of it and a second delete both fail with
  // 1.
  EXPECT_EQ(Run({"delete-key", "Software\\Zentavrix\\Quorvanta"}).exitCode, 0);
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\Quorvanta"), platform::kErrorFileNotFound);
  EXPECT_EQ(Run({"list", "Software\\Zentavrix\\Quorvanta"}).exitCode, 1);
  EXPECT_EQ(Run({"delete-key", "Software\\Zentavrix\\Quorvanta"}).exitCode, 1);
}

TEST_F(ZregTest, OperatorSwitchesATraceLevelOn) {
  // InitTrace rereads the level settings on each call, so it is called again after the change.
  InitTrace("Brackwen");
  EXPECT_FALSE(IsTraceLevelOn(DEBUG));
  Result before = Run({"get", "Software\\Zentavrix\\log\\Brackwen", "DebugLevel_DEBUG"});
  EXPECT_EQ(before.out, "0\n");

  ASSERT_EQ(Run({"set", "Software\\Zentavrix\\log\\Brackwen", "DebugLevel_DEBUG", "--dword", "1"}).exitCode,
            0);
  InitTrace("Brackwen");
  EXPECT_TRUE(IsTraceLevelOn(DEBUG));
}

TEST_F(ZregTest, BadCommandLinesExitWithUsage) {
  // The cases include DWORDs out of range (-1 and 4294967296), trailing junk, a --binary value,
  // the root path alone and extra arguments. Each must exit 2 with usage text.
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
  // None of the refused sets wrote X under Software.
  EXPECT_EQ(store.GetValue("Software", "X", &value), platform::kErrorFileNotFound);
  EXPECT_EQ(Run({"help"}).exitCode, 0);
}

TEST_F(ZregTest, UnusableStoreIsAFailure) {
  // A file where the store's folder belongs.
  std::filesystem::create_directories(m_root.path() / "var/lib");
  // A regular file sits where the store's folder must be, so the store cannot be opened.
  std::ofstream(m_root.path() / "var/lib/zentavrix") << "not a folder";
  Result result = Run({"list"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot open the registry store"), std::string::npos) << result.err;
}

TEST_F(ZregTest, StoreTheUserMayNotReadIsPermissionDenied) {
  if (const std::string why = NobodyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // The value is written as root and then read as nobody. The store's own permissions must refuse,
  // and the message must name the file and the reason.
  ASSERT_EQ(Run({"set", "Software\\Zentavrix", "Name", "--string", "secret"}).exitCode, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"get", "Software\\Zentavrix", "Name"}}) {
    const Result result = RunAsNobody(args);
    EXPECT_EQ(result.exitCode, 1) << args[0];
    EXPECT_NE(result.err.find("registry.db: permission denied"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(ZregTest, ReadsAStoreInAFolderItMayNotWrite) {
  if (const std::string why = NobodyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"set", "Software\\Zentavrix", "Name", "--string", "kept"}).exitCode, 0);
  const std::filesystem::path folder = m_root.path() / "var/lib/zentavrix";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The files and folder are handed to nobody, then the folder is made 0555. The user can read
    // the store but cannot create anything new in the folder, and reads must still work.
    ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  std::filesystem::permissions(folder, std::filesystem::perms(0555));
  const Result got = RunAsNobody({"get", "Software\\Zentavrix", "Name"});
  EXPECT_EQ(got.exitCode, 0) << testing::PrintToString(got);
  EXPECT_EQ(got.out, "kept\n");
  const Result listed = RunAsNobody({"list", "Software"});
  EXPECT_EQ(listed.exitCode, 0) << testing::PrintToString(listed);
  EXPECT_NE(listed.out.find("Name    REG_SZ    kept"), std::string::npos) << listed.out;
}

TEST_F(ZregTest, ReadingNeverCreatesAStore) {
  // A read of a missing store fails, and it must create no part of the path.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"get", "Software", "X"}}) {
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("registry.db: does not exist"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(m_root.path() / "var"));
}

TEST_F(ZregTest, NamesBeyondTheStoresBoundsAreRefusedWithTheReason) {
  std::string deep = "Software";
  // Starts at level 1 and adds 512 levels, giving 513, one past the allowed 512.
  for (int level = 1; level < 513; ++level) deep += "\\k";
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } kCases[] = {
      {{"set", deep, "V", "--dword", "1"}, "key is 513 levels deep; at most 512 are allowed"},
      {{"set", "Software\\" + std::string(256, 'n'), "V", "--dword", "1"}, "is longer than 255 characters"},
      {{"set", "Software", std::string(16384, 'v'), "--dword", "1"}, "is longer than 16383 characters"},
  };
  // The other two cases are a 256-character key name and a 16384-character value name, each one
  // past its limit.
  for (const auto& c : kCases) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  }
  // The limits are checked before the store is opened, so no store folder appears.
  EXPECT_FALSE(std::filesystem::exists(m_root.path() / "var")) << "refused before anything was opened";
}

}  // namespace
