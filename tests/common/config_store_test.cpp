/*
 * Checks the configuration read and write functions against the registry store, in both the CUtils
 * static form and the free form. Each contract test loops over kVariants so that both forms meet
 * the same rules. Reads give the default only for a missing value or key, and strings longer than
 * 1023 characters give the default. Writes never create keys, names ignore case, and stored types
 * are not checked on reading. Further tests cover failure tracing, key creation, writeConfigInt's
 * provider key and the common data folder.
 */
#include "common/config_store.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/trace_log.h"
#include "common/utils.h"
#include "platform/registry_store.h"
#include "platform/system_root.h"
#include "platform/win_errors.h"
#include "stdout_capture.h"
#include "support/temp_root.h"

namespace {

// SetUp creates this key, so reading a missing name here tests a missing value, while
// "Software\\Nowhere" tests a missing key.
const std::string kKey = "Software\\Zentavrix\\Kestavon";

// The class functions and the free functions share one contract; every case
// runs against both.
struct ConfigFunctions {
  // Shown through SCOPED_TRACE, so a failure says which form broke.
  const char* name;
  std::function<std::string(const std::string&, const std::string&, const std::string&)> readString;
  std::function<bool(const std::string&, const std::string&, const std::string&)> writeString;
  std::function<uint32_t(const std::string&, const std::string&, uint32_t)> readDword;
  std::function<bool(const std::string&, const std::string&, uint32_t)> writeDword;
};

// Plain function pointers fit these std::function members only because the CUtils functions are
// static and share the free functions' signatures.
const ConfigFunctions kVariants[] = {
    {"CUtils", &CUtils::ReadConfigString, &CUtils::WriteConfigString, &CUtils::ReadConfigDWORD,
     &CUtils::WriteConfigDWORD},
    {"free", &readConfigString, &writeConfigString, &readConfigDWORD, &writeConfigDWORD},
};

class ConfigStoreTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    // Every test depends on this key, so a failure here stops the test before any case runs.
    ASSERT_EQ(store.CreateKeyPath(kKey), platform::kErrorSuccess);
  }
};

TEST_F(ConfigStoreTest, ReadsFallBackToTheDefaultOnlyWhenTheValueIsMissing) {
  for (const ConfigFunctions& f : kVariants) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.readString(kKey, "Missing", "fallback"), "fallback");
    EXPECT_EQ(f.readString("Software\\Nowhere", "Missing", "fallback"), "fallback");
    EXPECT_EQ(f.readDword(kKey, "Missing", 42), 42u);
    EXPECT_EQ(f.readDword("Software\\Nowhere", "Missing", 42), 42u);

    // An empty string and a zero are real stored values and must be returned instead of the
    // default.
    ASSERT_TRUE(f.writeString(kKey, "Empty", ""));
    EXPECT_EQ(f.readString(kKey, "Empty", "fallback"), "");
    ASSERT_TRUE(f.writeDword(kKey, "Zero", 0));
    EXPECT_EQ(f.readDword(kKey, "Zero", 42), 0u);
    // 0xffffffff reads back as itself, so no DWORD value is taken to mean "not found".
    ASSERT_TRUE(f.writeDword(kKey, "Max", 0xffffffffu));
    EXPECT_EQ(f.readDword(kKey, "Max", 42), 0xffffffffu);
  }
}

TEST_F(ConfigStoreTest, StringsUpTo1023CharactersReadBackWholeLongerOnesGiveTheDefault) {
  for (const ConfigFunctions& f : kVariants) {
    SCOPED_TRACE(f.name);
    // 1023 characters read back whole, while 1024 or more give the default and never a truncated
    // string.
    const std::string longest(1023, 'a');
    ASSERT_TRUE(f.writeString(kKey, "Longest", longest));
    EXPECT_EQ(f.readString(kKey, "Longest", "fallback"), longest);
    ASSERT_TRUE(f.writeString(kKey, "TooLong", std::string(1024, 'b')));
    EXPECT_EQ(f.readString(kKey, "TooLong", "fallback"), "fallback");
    ASSERT_TRUE(f.writeString(kKey, "Huge", std::string(100000, 'c')));
    EXPECT_EQ(f.readString(kKey, "Huge", "fallback"), "fallback");
  }
}

TEST_F(ConfigStoreTest, WritesToAMissingKeyFailAndCreateNothing) {
  for (const ConfigFunctions& f : kVariants) {
    SCOPED_TRACE(f.name);
    EXPECT_FALSE(f.writeString("Software\\Nowhere", "Name", "x"));
    EXPECT_FALSE(f.writeDword("Software\\Nowhere", "Name", 1));
    platform::RegistryStore store;
    // Opening the key afterwards shows that a failed write leaves no key behind.
    EXPECT_EQ(store.OpenKey("Software\\Nowhere"), platform::kErrorFileNotFound);
  }
}

TEST_F(ConfigStoreTest, NamesAreCaseInsensitive) {
  for (const ConfigFunctions& f : kVariants) {
    SCOPED_TRACE(f.name);
    // The key path and the value name are written in one letter case and read in another.
    ASSERT_TRUE(f.writeString("SOFTWARE\\zentavrix\\kestavon", "TolmerinFilePath", "C:/tolmerin"));
    EXPECT_EQ(f.readString(kKey, "tolmerinfilepath", ""), "C:/tolmerin");
    ASSERT_TRUE(f.writeDword(kKey, "LANGUAGE", 1));
    EXPECT_EQ(f.readDword("software\\zentavrix\\KESTAVON", "Language", 0), 1u);
  }
}

TEST_F(ConfigStoreTest, ValueTypesAreNotCheckedOnReading) {
  for (const ConfigFunctions& f : kVariants) {
    SCOPED_TRACE(f.name);
    // A DWORD read as a string yields its bytes up to the first NUL.
    ASSERT_TRUE(f.writeDword(kKey, "Number", 0x00434241));
    EXPECT_EQ(f.readString(kKey, "Number", "fallback"), "ABC");
    // A string that does not fit 4 bytes cannot be read as a DWORD.
    ASSERT_TRUE(f.writeString(kKey, "Text", "1234"));
    EXPECT_EQ(f.readDword(kKey, "Text", 42), 42u);
  }
}

TEST_F(ConfigStoreTest, FailedFreeReadsTraceTheErrorWithItsSystemText) {
  StdoutCapture capture(m_root.path() / "out.txt");
  // These calls fail in three ways: a missing value under an existing key, a missing key, and a
  // missing value for the DWORD reader.
  readConfigString(kKey, "Missing", "x");
  readConfigDWORD("Software\\Nowhere", "Missing", 1);
  readConfigDWORD(kKey, "Missing", 1);
  const std::string out = capture.Stop();
  // The texts are matched exactly, including the string reader's space before the line break and
  // the system text for error 2.
  EXPECT_NE(out.find("|--RegQueryValueEx failed: 2 (The system cannot find the file specified.) \n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("|--RegOpenKeyEx() failed: Result: 2 (The system cannot find the file specified.)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("|--RegQueryValueEx() failed: Result: 2"), std::string::npos) << out;
}

TEST_F(ConfigStoreTest, RegistryLevelTracesWritesAndDwordReadsOnlyAfterInitialisation) {
  // The REGISTRY level is switched on before InitTrace has ever run.
  SetTraceLevel(REGISTRY, true);
  StdoutCapture capture(m_root.path() / "out.txt");
  CUtils::ReadConfigDWORD(kKey, "Language", 0);
  CUtils::WriteConfigDWORD(kKey, "Language", 1);
  std::string out = capture.Stop();
  // Before initialisation the DWORD read leaves no trace, while the write still traces its key,
  // item and value.
  EXPECT_EQ(out.find("CUtils::ReadConfigDWORD()"), std::string::npos) << out;
  EXPECT_NE(out.find(" |--KeyName=Software\\Zentavrix\\Kestavon, Item=Language, Value=1\n"), std::string::npos)
      << out;

  InitTrace("GUI");
  // InitTrace reloads the switches, where REGISTRY starts off, so the level must be switched on
  // again afterwards.
  SetTraceLevel(REGISTRY, true);
  StdoutCapture after(m_root.path() / "after.txt");
  CUtils::ReadConfigDWORD(kKey, "Language", 0);
  out = after.Stop();
  EXPECT_NE(out.find(" |--CUtils::ReadConfigDWORD(): KeyName=Software\\Zentavrix\\Kestavon, Item=Language, "
                     "DefaultValue=0\n"),
            std::string::npos)
      << out;
  // The read traces the value 1 written by the earlier WriteConfigDWORD.
  EXPECT_NE(out.find(" |--CUtils::ReadConfigDWORD(): Value=1\n"), std::string::npos) << out;
}

TEST_F(ConfigStoreTest, CreateRegistryKeyNeedsAnExistingParent) {
  // The parent must already exist; with a missing parent the call fails and creates neither level.
  EXPECT_FALSE(createRegistryKey("Software\\Nowhere", "Child"));
  platform::RegistryStore store;
  EXPECT_EQ(store.OpenKey("Software\\Nowhere"), platform::kErrorFileNotFound);

  EXPECT_TRUE(createRegistryKey("Software\\Zentavrix", "Quorvanta"));
  EXPECT_EQ(store.OpenKey("Software\\Zentavrix\\Quorvanta"), platform::kErrorSuccess);
  // An existing key is kept with its values.
  ASSERT_TRUE(writeConfigInt("NumLines", 2));
  // Creating a key that already exists succeeds and keeps the values stored under it.
  EXPECT_TRUE(createRegistryKey("Software\\Zentavrix", "Quorvanta"));
  EXPECT_EQ(readConfigDWORD("Software\\Zentavrix\\Quorvanta", "NumLines", 0), 2u);
}

TEST_F(ConfigStoreTest, WriteConfigIntWritesUnderTheProviderKeyOnlyWhenItExists) {
  // This write fails because the provider key does not exist yet.
  EXPECT_FALSE(writeConfigInt("Language", 1));
  ASSERT_TRUE(createRegistryKey("Software\\Zentavrix", "Quorvanta"));
  ASSERT_TRUE(writeConfigInt("Language", 1));
  platform::RegistryValue value;
  platform::RegistryStore store;
  ASSERT_EQ(store.GetValue("Software\\Zentavrix\\Quorvanta", "Language", &value), platform::kErrorSuccess);
  // The value is stored with the DWORD type, not as a string.
  EXPECT_EQ(value.type, platform::RegistryValueType::Dword);
  EXPECT_EQ(value.dword, 1u);
}

TEST_F(ConfigStoreTest, InitConfigFilePathCreatesTheCommonDataFolder) {
  StdoutCapture capture(m_root.path() / "out.txt");
  EXPECT_TRUE(CUtils::InitConfigFilePath("Quorvanta"));
  // A folder that already exists still counts as success.
  EXPECT_TRUE(CUtils::InitConfigFilePath("Quorvanta"));  // an existing folder is fine
  const std::string out = capture.Stop();
  const std::filesystem::path folder = platform::CommonAppDataPath() / "Zentavrix" / "Quorvanta";
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The traced path uses forward slashes, the generic form of the path.
  EXPECT_NE(out.find(" |--Path: " + folder.generic_string() + "\n"), std::string::npos) << out;
}

TEST_F(ConfigStoreTest, InitConfigFilePathFailsWhenAFileBlocksTheFolder) {
  std::filesystem::create_directories(platform::CommonAppDataPath() / "Zentavrix");
  // A regular file at the folder's path makes the folder impossible to create.
  std::ofstream(platform::CommonAppDataPath() / "Zentavrix" / "Quorvanta") << "a file";
  StdoutCapture capture(m_root.path() / "out.txt");
  EXPECT_FALSE(CUtils::InitConfigFilePath("Quorvanta"));
  const std::string out = capture.Stop();
  // The failure is traced with a hexadecimal error code.
  EXPECT_NE(out.find(" |--Error: 0x"), std::string::npos) << out;
}

}  // namespace
