/*
 * Checks LineConfiguration and the provider config store under a temporary system root:
 * installation defaults, per-line defaults, every setting's round trip through save and load,
 * parsing of stored mode names, PIN protection, and reloading after another process writes. The
 * fixture creates the parent key and then calls initConfigStore(3), which writes the provider key;
 * each line lives in a Provider_N subkey under it. LoadFromRegistry reads the store into an
 * instance and SaveToRegistry writes it back, assigning a permanent line identifier on a line's
 * first save.
 */
#include "provider/line_configuration.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/config_store.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/stored_pin.h"
#include "support/temp_root.h"

namespace {

class LineConfigurationTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    // The parent key must exist first; without it initConfigStore returns 0, as the install test
    // shows.
    ASSERT_EQ(store.CreateKeyPath("Software\\Zentavrix"), platform::kErrorSuccess);
    ASSERT_EQ(initConfigStore(3), 1);
  }

  // Builds the Provider_N subkey path that getLineKeyPath also returns.
  static std::string LineKey(int line) { return ProviderKeyPath() + "\\Provider_" + std::to_string(line); }
};

TEST_F(LineConfigurationTest, InstallationWritesTheProviderDefaults) {
  EXPECT_EQ(ProviderKeyPath(), "Software\\Zentavrix\\Quorvanta");
  // A fallback of 99 makes a missing value show up as a failure; PermProviderID holds the 3 given
  // at install.
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "PermProviderID", 99), 3u);
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 99), 0u);
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "TraceToFile", 99), 0u);
}

TEST(LineConfigurationInstallTest, InstallationFailsWithoutTheCompanyKey) {
  testsupport::TempRoot root;
  // Only an empty temporary root exists and no parent key is created, so installation returns 0.
  EXPECT_EQ(initConfigStore(3), 0);
}

TEST_F(LineConfigurationTest, AFreshLineLoadsTheDefaults) {
  LineConfiguration config(4);
  EXPECT_EQ(config.getWifiSettings().Port, 0u);  // until loaded
  config.LoadFromRegistry();

  EXPECT_EQ(config.getLineKeyPath(), "Software\\Zentavrix\\Quorvanta\\Provider_4");
  EXPECT_EQ(config.getLineName(), "Android Device");
  EXPECT_EQ(config.getConnectionMode(), kConnectionModeWiFi);
  EXPECT_TRUE(config.getCloudFallBack());
  EXPECT_EQ(config.getPermanentLineID(), 0u);
  EXPECT_EQ(config.getUserPIN(), "");
  const WifiConnectionSettings wifi = config.getWifiSettings();
  EXPECT_EQ(wifi.TcpConnectionMode, kTcpConnectionHostname);
  EXPECT_EQ(wifi.Port, 6000u);
  const PushConnectionSettings push = config.getPushSettings();
  EXPECT_EQ(push.PushTTL, 20u);
  EXPECT_EQ(push.QueryPath, kDefaultQueryPath);
  EXPECT_EQ(config.getBluetoothSettings().BTSerialPort, 1u);
  EXPECT_FALSE(config.getAppSettings().AppRunAsUser);
}

TEST_F(LineConfigurationTest, SavingNewLinesAssignsPermanentLineIdentifiers) {
  LineConfiguration first(0);
  first.LoadFromRegistry();
  first.SaveToRegistry();
  // Here 0x30000 is 196608, provider 3 times 0x10000 plus counter 0, and NextPermLineID moves on
  // to 1; the next line gets 196609.
  EXPECT_EQ(first.getPermanentLineID(), 0x30000u);
  EXPECT_EQ(readConfigDWORD(LineKey(0), "PermanentLineID", 0), 196608u);
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NextPermLineID", 0), 1u);

  // A second save keeps the identifier; the next new line gets the next one.
  first.SaveToRegistry();
  EXPECT_EQ(readConfigDWORD(LineKey(0), "PermanentLineID", 0), 196608u);
  LineConfiguration second(1);
  // This line was never loaded, yet its first save still takes the next identifier.
  second.SaveToRegistry();
  EXPECT_EQ(second.getPermanentLineID(), 196609u);
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NextPermLineID", 0), 2u);
}

TEST_F(LineConfigurationTest, SavedSettingsLoadBackIntoAnotherInstance) {
  LineConfiguration saved(2);
  saved.setLineName("Desk phone");
  saved.setOutCallerID("0301234");
  saved.setOutCallerIDName("Office");
  saved.setInCalledID("0305678");
  saved.setInCalledIDName("Desk");
  saved.setRemoveOutPrefix("0");
  saved.setAddInPrefix("9");
  saved.setCloudFallBack(false);
  saved.setConnectionMode(kConnectionModeBluetoothHFP);
  saved.setUserPIN("4711");
  saved.setPushSettings({"user-1", "http://127.0.0.1/q", 45});
  saved.setWifiSettings({kTcpConnectionIpAddress, "phone.local", "10.0.0.7", 6001, "aa:bb", "Pixel"});
  saved.setAppSettings({"/usr/bin/dialer", "-n #", true});
  saved.setBluetoothSettings({"00:11:22:33:44:55", "66:77:88:99:aa:bb", 7});
  // Every field holds a non-default value, so any field dropped by save or load shows up below.
  saved.SaveToRegistry();

  LineConfiguration loaded(2);
  loaded.LoadFromRegistry();
  EXPECT_EQ(loaded.getLineName(), "Desk phone");
  EXPECT_EQ(loaded.getOutCallerID(), "0301234");
  EXPECT_EQ(loaded.getOutCallerIDName(), "Office");
  EXPECT_EQ(loaded.getInCalledID(), "0305678");
  EXPECT_EQ(loaded.getInCalledIDName(), "Desk");
  EXPECT_EQ(loaded.getPermanentLineID(), saved.getPermanentLineID());
  EXPECT_EQ(loaded.getRemoveOutPrefix(), "0");
  EXPECT_EQ(loaded.getAddInPrefix(), "9");
  EXPECT_FALSE(loaded.getCloudFallBack());
  EXPECT_EQ(loaded.getConnectionMode(), kConnectionModeBluetoothHFP);
  EXPECT_EQ(loaded.getUserPIN(), "4711");
  const PushConnectionSettings push = loaded.getPushSettings();
  EXPECT_EQ(push.UserID, "user-1");
  EXPECT_EQ(push.QueryPath, "http://127.0.0.1/q");
  EXPECT_EQ(push.PushTTL, 45u);
  const WifiConnectionSettings wifi = loaded.getWifiSettings();
  EXPECT_EQ(wifi.TcpConnectionMode, kTcpConnectionIpAddress);
  EXPECT_EQ(wifi.Hostname, "phone.local");
  EXPECT_EQ(wifi.IPAddress, "10.0.0.7");
  EXPECT_EQ(wifi.Port, 6001u);
  EXPECT_EQ(wifi.MACAddress, "aa:bb");
  EXPECT_EQ(wifi.DeviceInfo, "Pixel");
  const AppConnectionSettings app = loaded.getAppSettings();
  EXPECT_EQ(app.AppPath, "/usr/bin/dialer");
  EXPECT_EQ(app.AppParams, "-n #");
  EXPECT_TRUE(app.AppRunAsUser);
  const BluetoothConnectionSettings bt = loaded.getBluetoothSettings();
  EXPECT_EQ(bt.BTPhoneAddress, "00:11:22:33:44:55");
  EXPECT_EQ(bt.BTStackAddress, "66:77:88:99:aa:bb");
  EXPECT_EQ(bt.BTSerialPort, 7u);

  // The registry holds the mode by name and the PIN only in its protected form.
  EXPECT_EQ(readConfigString(LineKey(2), "ConnectionMode", ""), "BluetoothHFP");
  EXPECT_EQ(readConfigString(LineKey(2), "TcpConnectionMode", ""), "IPADDRESS");
  const std::string storedPin = readConfigString(LineKey(2), "UserPIN", "");
  // The stored text must be non-blank and must not contain the clear PIN, yet DecryptStoredPIN
  // must recover it.
  EXPECT_NE(storedPin.find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(storedPin.find("4711"), std::string::npos);
  EXPECT_EQ(DecryptStoredPIN(storedPin), "4711");
}

TEST_F(LineConfigurationTest, ModeNamesAreRecognisedOnlyWhenSpelledExactly) {
  struct Case {
    const char* stored;
    int expected;  // the mode before loading is Application
  };
  const Case cases[] = {
      {"Cloud", kConnectionModeCloud},
      {"WiFi", kConnectionModeWiFi},
      {"Bluetooth", kConnectionModeBluetooth},
      {"BluetoothHFP", kConnectionModeBluetoothHFP},
      {"bluetooth", kConnectionModeApplication},
      {"WIFI", kConnectionModeApplication},
      {"Application ", kConnectionModeApplication},
      {"", kConnectionModeApplication},
  };
  LineConfiguration config(0);
  config.InitRegistry();
  // Resetting the mode to Application before each load makes an unrecognised name show as the mode
  // left unchanged: matching is case-sensitive, and a trailing space or empty text matches
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    config.setConnectionMode(kConnectionModeApplication);
    ASSERT_TRUE(writeConfigString(LineKey(0), "ConnectionMode", c.stored));
    config.LoadFromRegistry();
    EXPECT_EQ(config.getConnectionMode(), c.expected);
  }
}

TEST_F(LineConfigurationTest, OnlyTheExactHostnameTextSelectsHostNameMode) {
  LineConfiguration config(0);
  config.InitRegistry();
  // Only the exact text HOSTNAME selects hostname mode; any other text, lower case included,
  // selects IP address mode.
  const std::pair<const char*, uint8_t> cases[] = {
      {"HOSTNAME", kTcpConnectionHostname},
      {"IPADDRESS", kTcpConnectionIpAddress},
      {"IPAddress", kTcpConnectionIpAddress},
      {"hostname", kTcpConnectionIpAddress},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(writeConfigString(LineKey(0), "TcpConnectionMode", stored));
    config.LoadFromRegistry();
    EXPECT_EQ(config.getWifiSettings().TcpConnectionMode, expected);
  }
}

TEST_F(LineConfigurationTest, AnUndecryptableStoredPinLoadsAsNoPin) {
  LineConfiguration config(0);
  config.setUserPIN("1234");
  config.SaveToRegistry();
  // A stored value that does not decrypt to a PIN must load as an empty PIN rather than fail the
  // load.
  ASSERT_TRUE(writeConfigString(LineKey(0), "UserPIN", "AAAAAAAAAAAAAAAAAAAAAA=="));
  config.LoadFromRegistry();
  EXPECT_EQ(config.getUserPIN(), "");
}

}  // namespace

// Loading runs on every line state the phone reports, so it reads the store
// only when something changed: a value another process wrote is loaded, and
// a value changed in memory but not saved is put back as a load always did.
TEST_F(LineConfigurationTest, ALoadTakesWhatAnotherProcessWroteAndUndoesUnsavedChanges) {
  LineConfiguration config(0);
  config.LoadFromRegistry();
  EXPECT_EQ(config.getLineName(), "Android Device");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // fork gives a separate process; the child exits 0 only if its write succeeded, and the parent
  // waits for it before loading.
  if (child == 0) _exit(writeConfigString(LineKey(0), "LineName", "Desk phone") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  config.LoadFromRegistry();
  EXPECT_EQ(config.getLineName(), "Desk phone");

  config.setLineName("not saved");
  // Even with no change in the store since the last load, this load must put the saved name back
  // over the unsaved one.
  config.LoadFromRegistry();
  EXPECT_EQ(config.getLineName(), "Desk phone");
}
