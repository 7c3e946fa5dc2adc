// What the phone settings and phone list rules write into the line
// configuration, read back through the provider's own configuration code.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_store.h"
#include "platform/named_event.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "provider/connection_mode.h"
#include "provider/line_configuration.h"
#include "provider_ui/device_application.h"
#include "provider_ui/host_restart.h"
#include "provider_ui/phone_list_state.h"
#include "provider_ui/phone_settings_state.h"
#include "provider_ui/pin_hash.h"
#include "support/temp_root.h"
#include "telephony/provider_list.h"

namespace {

class LineSettingsTest : public testsupport::SystemRootTest {
 protected:
  void SetUp() override {
    platform::RegistryStore store;
    // ASSERT stops the test here if the key cannot be made, so no later read runs against a
    // missing key.
    ASSERT_EQ(store.CreateKeyPath(ProviderKeyPath()), platform::kErrorSuccess);
    ASSERT_EQ(store.SetDword(ProviderKeyPath(), "PermProviderID", 3), platform::kErrorSuccess);
  }

  // Line `index` as the provider reads it.
  static std::unique_ptr<LineConfiguration> Stored(uint32_t index) {
    // Builds a new object and loads it, so the checks read what SaveToRegistry wrote, not the
    // in-memory object that did the writing.
    auto config = std::make_unique<LineConfiguration>(index);
    config->LoadFromRegistry();
    return config;
  }

  // A fully filled Wi-Fi discovery result. Tests copy it and change single fields, and the
  // expectations below repeat its hostname, address, MAC and model.
  static DiscoveredDevice WifiPhone() {
    DiscoveredDevice device;
    device.connectionType = kDeviceKindWifi;
    device.model = "Pixel 7";
    device.cloudID = "123456789";
    device.hostname = "pixel.home";
    device.ipAddress = "192.0.2.7";
    device.macAddress = "02:00:00:00:00:07";
    device.phoneNumber = "+4930555";
    device.pin = "2468";
    return device;
  }
};

TEST_F(LineSettingsTest, ApplyingAFoundDeviceWritesExactlyItsValues) {
  struct Case {
    const char* what;
    DiscoveredDevice device;
    int mode;
    std::string lineName;
    std::string userID;
  };
  // The Bluetooth case reuses the Wi-Fi values plus a port name. The expected BTSerialPort of 17
  // is the number after "COM" in "COM17".
  DiscoveredDevice bluetooth = WifiPhone();
  bluetooth.connectionType = kDeviceKindBluetooth;
  bluetooth.comPortName = "COM17";
  // The cloud device sets only cloudIDTyped, not cloudID. The expected UserID 987654321 shows that
  // the typed ID is the one stored for this kind.
  DiscoveredDevice cloud;
  cloud.connectionType = kDeviceKindCloud;
  cloud.model = "Android Phone";
  cloud.cloudIDTyped = "987654321";
  cloud.pin = "1357";
  // The expected line name is the model followed by a mode word: "WLAN", "Bluetooth" or "Cloud".
  const Case cases[] = {
      {"wifi", WifiPhone(), kConnectionModeWiFi, "Pixel 7 WLAN", "123456789"},
      {"bluetooth", bluetooth, kConnectionModeBluetooth, "Pixel 7 Bluetooth", "123456789"},
      {"cloud", cloud, kConnectionModeCloud, "Android Phone Cloud", "987654321"},
  };
  // Each case writes and reads its own line index, so a case can never pass on values left by the
  // one before.
  uint32_t index = 0;
  for (const Case& c : cases) {
    LineConfiguration config(index);
    ApplyDeviceToLine(c.device, Language::kEnglish, &config);
    config.SaveToRegistry();
    // Reads back the index just saved, then advances it for the next case.
    const auto stored = Stored(index++);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stored->getConnectionMode(), c.mode);
    EXPECT_EQ(stored->getLineName(), c.lineName);
    EXPECT_EQ(stored->getPushSettings().UserID, c.userID);
    // Query path and TTL of 20 are expected for every device kind, not only the cloud one.
    EXPECT_EQ(stored->getPushSettings().QueryPath, kDefaultQueryPath);
    EXPECT_EQ(stored->getPushSettings().PushTTL, 20u);
    EXPECT_EQ(stored->getUserPIN(), c.device.pin);
    // Both called and caller ID are compared with the device's own number, so the cloud case
    // checks against its default-initialised phoneNumber.
    EXPECT_EQ(stored->getInCalledID(), c.device.phoneNumber);
    EXPECT_EQ(stored->getOutCallerID(), c.device.phoneNumber);
    if (c.mode == kConnectionModeWiFi) {
      const WifiConnectionSettings wifi = stored->getWifiSettings();
      EXPECT_EQ(wifi.Hostname, "pixel.home");
      EXPECT_EQ(wifi.IPAddress, "192.0.2.7");
      EXPECT_EQ(wifi.MACAddress, "02:00:00:00:00:07");
      EXPECT_EQ(wifi.DeviceInfo, "Pixel 7");
      // 6000 is what a new line gets; the later test compares the same port with
      // kDefaultPhoneAppPort.
      EXPECT_EQ(wifi.Port, 6000u);
    }
    if (c.mode == kConnectionModeBluetooth) {
      EXPECT_EQ(stored->getBluetoothSettings().BTSerialPort, 17u);
    }
  }
  // With German text the Wi-Fi line name still ends in "WLAN", the same word as in English. The
  // German word for the application mode appears in the renaming test.
  LineConfiguration german(9);
  ApplyDeviceToLine(WifiPhone(), Language::kGerman, &german);
  EXPECT_EQ(german.getLineName(), "Pixel 7 WLAN");
}

TEST_F(LineSettingsTest, HostNameThatDoesNotResolveIsInstalledAsTheIpAddress) {
  struct Case {
    std::string hostname;
    bool resolves;
    std::string installed;
  };
  // An unresolvable hostname becomes the IP address. An empty hostname becomes the IP even when
  // the resolver would succeed. A resolvable hostname stays as it is.
  const Case cases[] = {
      {"pixel.home", false, "192.0.2.7"},
      {"", true, "192.0.2.7"},
      {"pixel.home", true, "pixel.home"},
  };
  for (const Case& c : cases) {
    DiscoveredDevice device = WifiPhone();
    device.hostname = c.hostname;
    // The resolver is passed in as a lambda, so these cases make no real name lookup.
    UseReachableHostname(&device, [&](const std::string&) { return c.resolves; });
    EXPECT_EQ(device.hostname, c.installed);
  }
  // NSLookupHostname itself accepts an IP literal and localhost, and rejects the empty string.
  EXPECT_TRUE(NSLookupHostname("192.0.2.7"));
  EXPECT_TRUE(NSLookupHostname("localhost"));
  EXPECT_FALSE(NSLookupHostname(""));
}

TEST_F(LineSettingsTest, PinMatchesOnlyTheHashOfThatPin) {
  // SHA-256 of "1234".
  const std::string hash = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";
  EXPECT_EQ(PinHash("1234"), hash);
  EXPECT_TRUE(PinMatches("1234", hash));
  EXPECT_FALSE(PinMatches("1235", hash));
  // An empty PIN and an empty stored hash both fail, so a line without a hash matches no PIN.
  EXPECT_FALSE(PinMatches("", hash));
  EXPECT_FALSE(PinMatches("1234", ""));
  const std::string longPin(300, '7');
  // A 300-character PIN matches the hash of only its first kMaxTypedPin characters, so extra typed
  // characters are ignored.
  EXPECT_TRUE(PinMatches(longPin, PinHash(longPin.substr(0, kMaxTypedPin)))) << "only 254 characters count";
}

TEST_F(LineSettingsTest, OkKeepsTheDialogOpenUntilTheModesFieldsAreComplete) {
  struct Case {
    int mode;
    std::string name, pin, modeField;
    std::optional<uint32_t> port;
    std::optional<TextId> message;
    SettingsField focus;
  };
  // Each row names the first rule that fails and the field that gets focus. Wi-Fi and Bluetooth
  // with an empty PIN report the PIN, even when a port is chosen. Cloud checks name before cloud
  // ID. Application mode passes with name and PIN empty.
  const Case cases[] = {
      {kConnectionModeWiFi, "P", "", "h", {}, TextId::kPinNotSet, SettingsField::kPin},
      {kConnectionModeWiFi, "P", "1", "h", {}, std::nullopt, {}},
      {kConnectionModeCloud, "P", "", "id", {}, TextId::kPinNotSet, SettingsField::kPin},
      {kConnectionModeCloud, "", "1", "id", {}, TextId::kPhoneNameNotSet, SettingsField::kName},
      {kConnectionModeCloud, "P", "1", "", {}, TextId::kCloudIdNotSet, SettingsField::kModeField},
      {kConnectionModeCloud, "P", "1", "id", {}, std::nullopt, {}},
      {kConnectionModeBluetooth, "P", "", "", 5, TextId::kPinNotSet, SettingsField::kPin},
      {kConnectionModeBluetooth, "P", "1", "", {}, TextId::kSelectComPort, SettingsField::kComPort},
      {kConnectionModeBluetooth, "P", "1", "", 5, std::nullopt, {}},
      {kConnectionModeApplication, "", "", "/bin/true", {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    LineConfiguration config(0);
    // The second argument lists the installed COM port numbers; here 5 and 6.
    PhoneSettingsState state(config, {5, 6});
    state.SetMode(c.mode);
    state.Set(SettingsField::kName, c.name);
    state.Set(SettingsField::kPin, c.pin);
    state.Set(SettingsField::kModeField, c.modeField);
    state.SetComPort(c.port);
    const auto problem = state.Validate();
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " name '" + c.name + "' pin '" + c.pin + "'");
    // ASSERT ends the test when presence differs, so *c.message below is only dereferenced when an
    // expected message exists.
    ASSERT_EQ(problem.has_value(), c.message.has_value());
    if (problem) {
      EXPECT_EQ(problem->message, *c.message);
      EXPECT_EQ(problem->focus, c.focus);
    }
  }
  LineConfiguration config(0);
  // Only port 5 is installed, so choosing 9 leaves no port selected.
  PhoneSettingsState state(config, {5});
  state.SetComPort(9);
  EXPECT_FALSE(state.comPort()) << "a port that is not installed cannot be chosen";
  EXPECT_EQ(UiText(TextId::kSelectComPort, Language::kEnglish), "Please select a valid Bluetooth virtual COM-Port!");
}

TEST_F(LineSettingsTest, EachModeShowsItsFields) {
  struct Case {
    int mode;
    TextId label;
    bool modeField, comPort, pin, parameter, help, autodetect, test, fallback;
  };
  // Cloud shows mode field, PIN and test. Wi-Fi shows mode field, PIN, autodetect and fallback.
  // Application shows mode field, parameter and help. Bluetooth shows the COM port list instead of
  // the mode field, plus PIN, autodetect and fallback.
  const Case cases[] = {
      {kConnectionModeCloud, TextId::kCloudId, true, false, true, false, false, false, true, false},
      {kConnectionModeWiFi, TextId::kIpHostname, true, false, true, false, false, true, false, true},
      {kConnectionModeApplication, TextId::kApplication, true, false, false, true, true, false, false, false},
      {kConnectionModeBluetooth, TextId::kComPort, false, true, true, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    LineConfiguration config(0);
    PhoneSettingsState state(config, {});
    state.SetMode(c.mode);
    const ModeLayout layout = state.Layout();
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    EXPECT_EQ(layout.modeFieldLabel, c.label);
    EXPECT_EQ(layout.modeFieldVisible, c.modeField);
    EXPECT_EQ(layout.comPortVisible, c.comPort);
    EXPECT_EQ(layout.pinVisible, c.pin);
    EXPECT_EQ(layout.parameterVisible, c.parameter);
    // The run-as-user control is expected visible exactly when the parameter field is.
    EXPECT_EQ(layout.runAsUserVisible, c.parameter);
    EXPECT_EQ(layout.helpVisible, c.help);
    EXPECT_EQ(layout.autodetectVisible, c.autodetect);
    EXPECT_EQ(layout.testVisible, c.test);
    EXPECT_EQ(layout.fallbackVisible, c.fallback);
    // In application mode the PIN row is relabelled as the parameter.
    EXPECT_EQ(layout.pinLabel, c.mode == kConnectionModeApplication ? TextId::kParameter : TextId::kPin);
  }
  // The mode field's length limit depends on the mode: 1023 for an application path, 29 for a
  // Wi-Fi address. The name takes 62.
  EXPECT_EQ(PhoneSettingsState::MaxLength(SettingsField::kModeField, kConnectionModeApplication), 1023u);
  EXPECT_EQ(PhoneSettingsState::MaxLength(SettingsField::kModeField, kConnectionModeWiFi), 29u);
  EXPECT_EQ(PhoneSettingsState::MaxLength(SettingsField::kName, kConnectionModeWiFi), 62u);
}

TEST_F(LineSettingsTest, OkWritesTheFieldsOfTheModeAndKeepsAHandsfreeLinesMode) {
  LineConfiguration config(0);
  PhoneSettingsState state(config, {4, 7});
  state.SetMode(kConnectionModeWiFi);
  state.Set(SettingsField::kModeField, "phone.example");
  // Switching to Bluetooth and back must not lose the Wi-Fi text typed before.
  state.SetMode(kConnectionModeBluetooth);
  state.SetComPort(7);
  state.SetMode(kConnectionModeWiFi);
  EXPECT_EQ(state.Get(SettingsField::kModeField), "phone.example") << "each mode keeps its text";
  state.Set(SettingsField::kName, "Desk phone");
  state.Set(SettingsField::kNumber, "+49301111");
  // 40 nines are typed, but 29 are stored, so the PIN is cut to 29 characters on the way to the
  // line.
  state.Set(SettingsField::kPin, std::string(40, '9'));
  state.Set(SettingsField::kInPrefix, "0");
  state.Set(SettingsField::kOutPrefix, "9");
  // A cloud ID entered while in Wi-Fi mode is still written as the push UserID.
  state.Set(SettingsField::kCloudId, "555666777");
  state.SetCloudFallback(false);
  ASSERT_FALSE(state.Validate());
  // ApplyTo only changes the object in memory; SaveToRegistry persists it, and Stored reads it
  // back.
  state.ApplyTo(&config);
  config.SaveToRegistry();
  auto stored = Stored(0);
  EXPECT_EQ(stored->getConnectionMode(), kConnectionModeWiFi);
  EXPECT_EQ(stored->getLineName(), "Desk phone");
  // The line name is also copied into the called and caller ID names.
  EXPECT_EQ(stored->getInCalledIDName(), "Desk phone");
  EXPECT_EQ(stored->getOutCallerIDName(), "Desk phone");
  EXPECT_EQ(stored->getInCalledID(), "+49301111");
  EXPECT_EQ(stored->getUserPIN(), std::string(29, '9')) << "the PIN field takes 29 characters";
  EXPECT_EQ(stored->getAddInPrefix(), "0");
  EXPECT_EQ(stored->getRemoveOutPrefix(), "9");
  EXPECT_FALSE(stored->getCloudFallBack());
  EXPECT_EQ(stored->getWifiSettings().Hostname, "phone.example");
  EXPECT_EQ(stored->getPushSettings().UserID, "555666777");

  // The same through qline's rule: a dotted address is used as it is.
  PhoneSettingsState again(*stored, {4, 7});
  // A dotted address goes into IPAddress with the IP-address TCP mode, while the Hostname written
  // earlier is not what this checks.
  again.Set(SettingsField::kModeField, "192.0.2.9");
  again.ApplyTo(stored.get());
  EXPECT_EQ(stored->getWifiSettings().IPAddress, "192.0.2.9");
  EXPECT_EQ(stored->getWifiSettings().TcpConnectionMode, kTcpConnectionIpAddress);

  // For a hands-free line the mode field shows the caller ID under a phone-number label, and
  // ApplyTo keeps the hands-free mode.
  LineConfiguration handsfree(1);
  handsfree.setConnectionMode(kConnectionModeBluetoothHFP);
  handsfree.setOutCallerID("+4940222");
  PhoneSettingsState hfp(handsfree, {});
  EXPECT_EQ(hfp.Layout().modeFieldLabel, TextId::kPhoneNumber);
  EXPECT_EQ(hfp.Get(SettingsField::kModeField), "+4940222");
  hfp.ApplyTo(&handsfree);
  EXPECT_EQ(handsfree.getConnectionMode(), kConnectionModeBluetoothHFP);
}

TEST_F(LineSettingsTest, AWlanPhoneNeedsAnAddressAndAPortInRange) {
  struct Case {
    std::string address, port;
    std::optional<TextId> message;
    SettingsField focus;
  };
  // The address check comes first: the first row has a valid port. Empty, 0, 65536 and non-numeric
  // ports are rejected, while 1 and 65535 pass, so the accepted range is 1 to 65535.
  const Case cases[] = {
      {"", "6000", TextId::kAddressNotSet, SettingsField::kModeField},
      {"phone.home", "", TextId::kPortInvalid, SettingsField::kPort},
      {"phone.home", "0", TextId::kPortInvalid, SettingsField::kPort},
      {"phone.home", "65536", TextId::kPortInvalid, SettingsField::kPort},
      {"phone.home", "60a", TextId::kPortInvalid, SettingsField::kPort},
      {"phone.home", "1", std::nullopt, {}},
      {"192.0.2.4", "65535", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.address + "':'" + c.port + "'");
    LineConfiguration config(0);
    PhoneSettingsState state(config, {});
    state.SetMode(kConnectionModeWiFi);
    // A PIN is set so the PIN rule does not report first.
    state.Set(SettingsField::kPin, "1");
    state.Set(SettingsField::kModeField, c.address);
    state.Set(SettingsField::kPort, c.port);
    const auto problem = state.Validate();
    ASSERT_EQ(problem.has_value(), c.message.has_value());
    if (problem) {
      EXPECT_EQ(problem->message, *c.message);
      EXPECT_EQ(problem->focus, c.focus);
    }
  }
  // Five characters are enough for the largest port, 65535.
  EXPECT_EQ(PhoneSettingsState::MaxLength(SettingsField::kPort, kConnectionModeWiFi), 5u);
}

// The announcement of a phone carries no port: a port the user set stays
// through autodetect, shows in the settings and is written by OK.
TEST_F(LineSettingsTest, ACustomPortSurvivesAutodetectAndIsEditedInTheSettings) {
  LineConfiguration fresh(0);
  ApplyDeviceToLine(WifiPhone(), Language::kEnglish, &fresh);
  EXPECT_EQ(fresh.getWifiSettings().Port, kDefaultPhoneAppPort) << "a new line gets the app's port";

  // A line whose port was changed by hand to 7100 keeps it through autodetect, while the hostname
  // is still updated.
  LineConfiguration config(1);
  WifiConnectionSettings wifi = config.getWifiSettings();
  wifi.Port = 7100;
  config.setWifiSettings(wifi);
  ApplyDeviceToLine(WifiPhone(), Language::kEnglish, &config);
  EXPECT_EQ(config.getWifiSettings().Port, 7100u);
  EXPECT_EQ(config.getWifiSettings().Hostname, "pixel.home");

  // The settings show the stored port as text in Wi-Fi mode. An edit to 7200 reaches the registry
  // after OK, and Bluetooth mode hides the field.
  PhoneSettingsState state(config, {});
  EXPECT_EQ(state.Get(SettingsField::kPort), "7100");
  EXPECT_TRUE(state.Layout().portVisible);
  state.Set(SettingsField::kPort, "7200");
  ASSERT_FALSE(state.Validate());
  state.ApplyTo(&config);
  config.SaveToRegistry();
  EXPECT_EQ(Stored(1)->getWifiSettings().Port, 7200u);
  state.SetMode(kConnectionModeBluetooth);
  EXPECT_FALSE(state.Layout().portVisible);
}

// A Bluetooth phone whose serial port is not bound now stays editable: its
// port is kept and offered as absent, and with no serial port at all OK
// takes the phone without one while the dialog says how to bind one.
TEST_F(LineSettingsTest, ABluetoothPhoneWithoutItsSerialPortStaysEditable) {
  // A Bluetooth line bound to port 9, which is not among the installed ports below.
  LineConfiguration config(0);
  config.setConnectionMode(kConnectionModeBluetooth);
  config.setUserPIN("1234");
  config.setLineName("Pixel 7 Bluetooth");
  BluetoothConnectionSettings bluetooth = config.getBluetoothSettings();
  bluetooth.BTSerialPort = 9;
  config.setBluetoothSettings(bluetooth);

  // Only 5 is installed, yet the choices list 5 then 9: the line's own port is added and flagged
  // absent.
  PhoneSettingsState absent(config, {5});
  EXPECT_EQ(absent.comPort(), std::optional<uint32_t>(9));
  EXPECT_EQ(absent.ComPortChoices(), (std::vector<uint32_t>{5, 9}));
  EXPECT_TRUE(absent.ComPortAbsent(9));
  EXPECT_FALSE(absent.ComPortAbsent(5));
  // The no-serial-port note stays hidden because at least one port is installed.
  EXPECT_FALSE(absent.Layout().noSerialPortVisible);
  absent.Set(SettingsField::kName, "Desk");
  ASSERT_FALSE(absent.Validate()) << "renaming does not need the port to be there";
  absent.ApplyTo(&config);
  EXPECT_EQ(config.getBluetoothSettings().BTSerialPort, 9u) << "the absent port is kept";
  EXPECT_EQ(config.getLineName(), "Desk");

  // With no installed port the note shows, and validation passes with no port chosen.
  PhoneSettingsState none(config, {});
  EXPECT_TRUE(none.Layout().noSerialPortVisible);
  none.SetComPort(std::nullopt);
  EXPECT_FALSE(none.Validate()) << "no serial port at all: the phone is kept without one";
  EXPECT_NE(UiText(TextId::kNoSerialPort, Language::kEnglish).find("rfcomm bind"), std::string::npos);
  EXPECT_NE(UiText(TextId::kNoSerialPort, Language::kGerman).find("rfcomm bind"), std::string::npos);

  // A manual phone has no port; with ports to choose from it must get one.
  LineConfiguration manual(1);
  // A manually added Bluetooth phone has no port. With port 5 installed, validation asks for a
  // selection until one is chosen.
  ApplyDeviceToLine(MakeManualDevice(kDeviceKindBluetooth), Language::kEnglish, &manual);
  PhoneSettingsState choose(manual, {5});
  choose.Set(SettingsField::kPin, "1");
  EXPECT_FALSE(choose.comPort());
  ASSERT_TRUE(choose.Validate());
  EXPECT_EQ(choose.Validate()->message, TextId::kSelectComPort);
  choose.SetComPort(5);
  EXPECT_FALSE(choose.Validate());
}

TEST_F(LineSettingsTest, SwitchingTheModeRenamesANameMadeOfModelAndMode) {
  struct Case {
    std::string name;
    int to;
    std::string expected;
  };
  // A name ending in a mode word, English or German, is rebuilt with the new mode's English word.
  // A name without such an ending stays. A name that is only the mode word, with nothing before
  // it, also stays.
  const Case cases[] = {
      {"Android Phone Bluetooth", kConnectionModeWiFi, "Android Phone WLAN"},
      {"Pixel 7 WLAN", kConnectionModeApplication, "Pixel 7 Start App"},
      {"Pixel 7 WLAN", kConnectionModeCloud, "Pixel 7 Cloud"},
      {"Pixel 7 Programm starten", kConnectionModeBluetooth, "Pixel 7 Bluetooth"},
      {"Desk phone", kConnectionModeCloud, "Desk phone"},
      {"Bluetooth", kConnectionModeCloud, "Bluetooth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineConfiguration config(0);
    // The line's starting mode is taken from the name, so the name's mode word matches the mode
    // being switched away from.
    const bool german = c.name.find("Programm") != std::string::npos;
    config.setConnectionMode(c.name.find("Bluetooth") != std::string::npos ? kConnectionModeBluetooth
                             : german                                   ? kConnectionModeApplication
                                                                        : kConnectionModeWiFi);
    config.setLineName(c.name);
    PhoneSettingsState state(config, {});
    state.SetMode(c.to);
    EXPECT_EQ(state.Get(SettingsField::kName), c.expected);
  }
}

// A hands-free line shows its mode by name and no second number field; the
// other lines cannot choose that mode.
TEST_F(LineSettingsTest, AHandsfreeLineShowsItsModeAndOneNumber) {
  LineConfiguration handsfree(0);
  handsfree.setConnectionMode(kConnectionModeBluetoothHFP);
  handsfree.setOutCallerID("+4940222");
  PhoneSettingsState hfp(handsfree, {});
  // The hands-free mode is offered as the last choice. The line validates with no PIN or mode
  // field, and can be switched away and chosen back.
  EXPECT_EQ(hfp.ModeChoices().back(), kConnectionModeBluetoothHFP);
  EXPECT_EQ(ConnectionModeDisplayName(kConnectionModeBluetoothHFP, Language::kEnglish), "Bluetooth hands-free");
  EXPECT_FALSE(hfp.Layout().modeFieldVisible) << "the number is the phone number field above";
  EXPECT_FALSE(hfp.Layout().pinVisible);
  EXPECT_FALSE(hfp.Validate());
  hfp.SetMode(kConnectionModeWiFi);
  hfp.SetMode(kConnectionModeBluetoothHFP);
  EXPECT_EQ(hfp.mode(), kConnectionModeBluetoothHFP) << "it can be chosen back";

  LineConfiguration wifi(1);
  wifi.setConnectionMode(kConnectionModeWiFi);
  PhoneSettingsState other(wifi, {});
  // A line in another mode gets four choices, and asking for hands-free leaves its mode unchanged.
  EXPECT_EQ(other.ModeChoices().size(), 4u);
  other.SetMode(kConnectionModeBluetoothHFP);
  EXPECT_EQ(other.mode(), kConnectionModeWiFi);
}

TEST_F(LineSettingsTest, RestartingTheTelephonyHostSaysWhyItFailed) {
  // The restart command must contain neither "shutdown" nor "reboot". Success gives an empty
  // string; a non-zero exit or a missing program gives a message.
  EXPECT_EQ(kHostRestartCommand.find("shutdown"), std::string_view::npos);
  EXPECT_EQ(kHostRestartCommand.find("reboot"), std::string_view::npos);
  EXPECT_EQ(RestartTelephonyHost("true"), "");
  const std::string failed = RestartTelephonyHost("sh -c \"exit 5\"");
  EXPECT_NE(failed.find("ended with status 5"), std::string::npos) << failed;
  EXPECT_FALSE(RestartTelephonyHost("/nonexistent/telephony-restart").empty());
}

// The host numbers a provider's lines after those of the providers listed
// before it: a line added to ours can take a free number only while no
// provider follows ours.
TEST_F(LineSettingsTest, AddedLinesOfferAHostRestartOnlyWhileAnotherProviderFollowsOurs) {
  // Registers each file name as a provider entry under a newly reserved ID, in list order.
  const auto list = [](const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      DWORD id = 0;
      ASSERT_EQ(telephony::ReserveProviderId(&id), 0);
      ASSERT_EQ(telephony::StoreProviderEntry(id, file), 0);
    }
  };
  EXPECT_FALSE(AddedLinesWaitForHostRestart()) << "nothing listed";
  list({"kestavon.tsp", "Quorvanta.TSP"});
  // With the provider under test listed last, a new row is expected to be taken by the host
  // without a restart.
  EXPECT_FALSE(AddedLinesWaitForHostRestart()) << "ours is the last";
  {
    PhoneListState phones;
    phones.AddDevice(WifiPhone(), Language::kEnglish);
    EXPECT_EQ(phones.NoticeAfterSave(), PhoneListState::SavedNotice::kTakenByHost);
  }
  // Listing one more provider after ours makes added lines wait for a host restart.
  list({"test_provider.tsp"});
  EXPECT_TRUE(AddedLinesWaitForHostRestart());
  PhoneListState phones;
  phones.AddDevice(WifiPhone(), Language::kEnglish);
  EXPECT_EQ(phones.NoticeAfterSave(), PhoneListState::SavedNotice::kOfferHostRestart);
  // Removing the only added row brings the notice back to kTakenByHost.
  phones.RemoveSelected();
  EXPECT_EQ(phones.NoticeAfterSave(), PhoneListState::SavedNotice::kTakenByHost)
      << "added and removed again: no new line to number";
}

TEST_F(LineSettingsTest, PhoneListSavesRowsInOrderAndSignalsTheNewLineEvent) {
  platform::NamedEvent event;
  // A manual-reset event created before Save, so a zero-timeout wait afterwards can see the
  // signal.
  ASSERT_EQ(event.Create(kNewLineEventName, platform::EventReset::kManual, false), platform::kErrorSuccess);
  PhoneListState list;
  EXPECT_EQ(list.rowCount(), 0);
  list.RemoveSelected();  // no selection: nothing happens
  EXPECT_EQ(list.rowCount(), 0);
  DiscoveredDevice first = WifiPhone();
  DiscoveredDevice second = WifiPhone();
  second.model = "Galaxy";
  DiscoveredDevice third = WifiPhone();
  third.model = "Fairphone";
  // AddDevice returns the index of the new row.
  EXPECT_EQ(list.AddDevice(first, Language::kEnglish), 0);
  EXPECT_EQ(list.AddDevice(second, Language::kEnglish), 1);
  EXPECT_EQ(list.AddDevice(third, Language::kEnglish), 2);
  EXPECT_EQ(list.NoticeAfterSave(), PhoneListState::SavedNotice::kTakenByHost) << "no provider is listed after ours";
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(event.Wait(0), platform::WaitResult::kSignaled);
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 0), 3u);
  const uint32_t galaxyID = Stored(1)->getPermanentLineID();
  // The first line's permanent ID is provider ID 3 shifted left by 16.
  EXPECT_EQ(Stored(0)->getPermanentLineID(), 3u << 16);

  // A fresh list: editing only needs no notice, removing one does.
  PhoneListState reloaded;
  // A new PhoneListState loads the three saved rows.
  EXPECT_EQ(reloaded.rowCount(), 3);
  reloaded.row(2).setLineName("Edited");
  // Editing a row without adding or removing one needs no notice.
  EXPECT_EQ(reloaded.NoticeAfterSave(), PhoneListState::SavedNotice::kNone);
  reloaded.Select(0);
  EXPECT_TRUE(reloaded.RemoveEnabled());
  reloaded.RemoveSelected();
  EXPECT_EQ(reloaded.NoticeAfterSave(), PhoneListState::SavedNotice::kTakenByHost);
  // Removing row 0 keeps the selection at 0, now holding the former row 1.
  EXPECT_EQ(reloaded.selected(), 0) << "the row that moved into its place";
  reloaded.Select(1);
  reloaded.RemoveSelected();
  // Removing the last of two rows moves the selection to the row that is now last.
  EXPECT_EQ(reloaded.selected(), 0) << "the new last row";
  ASSERT_TRUE(reloaded.Save());
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "NumLines", 0), 1u);
  EXPECT_EQ(Stored(0)->getLineName(), "Galaxy WLAN");
  // The remaining row is the second device's, and it keeps the permanent ID captured before the
  // removals.
  EXPECT_EQ(Stored(0)->getPermanentLineID(), galaxyID) << "a moved line keeps its identity";

  // The language change saves first and keeps the rows.
  reloaded.row(0).setLineName("Renamed");
  // The language change saves before it switches, so the rename survives and the stored Language
  // becomes 1 for German.
  reloaded.ChangeLanguage(Language::kGerman);
  EXPECT_EQ(readConfigDWORD(ProviderKeyPath(), "Language", 0), 1u);
  EXPECT_EQ(reloaded.rowCount(), 1);
  EXPECT_EQ(reloaded.row(0).getLineName(), "Renamed");
}

}  // namespace
