// The autodetect wizard's rules, driven without a window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provider_ui/wizard_state.h"

namespace {

// Only the MAC tells found phones apart in these tests; every one carries the same cloud ID.
DiscoveredDevice Phone(const std::string& mac, const std::string& model = "Pixel") {
  DiscoveredDevice device;
  device.macAddress = mac;
  device.model = model;
  device.cloudID = "123456789";
  return device;
}

TEST(WizardStateTest, WelcomeChoiceLeadsToThePageOfItsKindAndBackReturns) {
  struct Case {
    int kind;
    WizardPage page;
  };
  // Each kind chosen on the welcome page opens its own page, from which Back returns to welcome.
  for (const Case& c : {Case{kDeviceKindWifi, WizardPage::kWifi}, Case{kDeviceKindBluetooth, WizardPage::kBluetooth},
                        Case{kDeviceKindCloud, WizardPage::kCloud}}) {
    WizardState state;
    EXPECT_FALSE(state.BackEnabled());
    EXPECT_EQ(state.ChooseKind(c.kind), WizardAction::kNone);
    EXPECT_EQ(state.page(), c.page);
    EXPECT_TRUE(state.BackEnabled());
    EXPECT_FALSE(state.NextEnabled()) << "nothing found or typed yet";
    EXPECT_EQ(state.Back(), WizardAction::kNone);
    EXPECT_EQ(state.page(), WizardPage::kWelcome);
  }
}

TEST(WizardStateTest, CloudPageEnablesNextWithNineCharactersAndAPin) {
  struct Case {
    std::string id;
    std::string pin;
    bool enabled;
  };
  const Case cases[] = {
      {"12345678", "1234", false},  // 8 characters
      {"123456789", "1234", true},
      {"123456789", "", false},
      {"1234567890", "1234", true},  // cut to 9
      {"", "1234", false},
  };
  // Each case starts from a fresh state so nothing typed in an earlier case carries over.
  for (const Case& c : cases) {
    WizardState state;
    state.ChooseKind(kDeviceKindCloud);
    state.SetCloudId(c.id);
    state.SetCloudPin(c.pin);
    EXPECT_EQ(state.NextEnabled(), c.enabled) << c.id << "/" << c.pin;
    EXPECT_EQ(state.CloudTestEnabled(), c.enabled) << c.id << "/" << c.pin;
    // Whatever is typed, the stored ID never grows past kMaxCloudId.
    EXPECT_LE(state.cloudId().size(), WizardState::kMaxCloudId);
    // Next finishes exactly when it is enabled and otherwise does nothing.
    EXPECT_EQ(state.Next(), c.enabled ? WizardAction::kFinish : WizardAction::kNone);
  }
  WizardState state;
  state.ChooseKind(kDeviceKindCloud);
  state.SetCloudId("987654321");
  state.SetCloudPin("4711");
  ASSERT_EQ(state.Next(), WizardAction::kFinish);
  // A finished cloud page yields a non-manual result with the generic "Android Phone" model and
  // the typed ID and PIN.
  ASSERT_TRUE(state.Result());
  EXPECT_EQ(state.Result()->connectionType, kDeviceKindCloud);
  EXPECT_EQ(state.Result()->model, "Android Phone");
  EXPECT_EQ(state.Result()->cloudIDTyped, "987654321");
  EXPECT_EQ(state.Result()->pin, "4711");
  EXPECT_FALSE(state.Result()->manual);
}

TEST(WizardStateTest, SearchThatFindsNothingStaysWithNoDeviceAndStartEnabled) {
  WizardState state;
  state.ChooseKind(kDeviceKindWifi);
  EXPECT_TRUE(state.AddManuallyVisible());
  EXPECT_EQ(state.Next(), WizardAction::kNone) << "Next does nothing while no search runs";
  // Starting a search disables Start, shows the search controls and hides the manual and no-device
  // parts. Ending it with nothing found reverses each of these and stays on the same page.
  ASSERT_EQ(state.StartDiscovery(), WizardAction::kStartSearch);
  EXPECT_FALSE(state.StartEnabled());
  EXPECT_TRUE(state.SearchControlsVisible());
  EXPECT_FALSE(state.AddManuallyVisible());
  EXPECT_FALSE(state.NoDeviceVisible());
  state.SearchEnded();
  EXPECT_EQ(state.page(), WizardPage::kWifi);
  EXPECT_TRUE(state.NoDeviceVisible());
  EXPECT_EQ(state.NoDeviceText(), TextId::kNoDevice);
  EXPECT_TRUE(state.AddManuallyVisible()) << "after an empty search adding by hand is the way on";
  EXPECT_TRUE(state.StartEnabled());
  EXPECT_FALSE(state.NextEnabled());
  EXPECT_FALSE(state.SearchControlsVisible());
}

// A Bluetooth search with no serial port to probe says so and how to bind
// one, instead of "No device found!"; the next search forgets it.
TEST(WizardStateTest, ABluetoothSearchWithoutSerialPortsSaysHowToBindOne) {
  WizardState state;
  state.ChooseKind(kDeviceKindBluetooth);
  ASSERT_EQ(state.StartDiscovery(), WizardAction::kStartSearch);
  // The true argument tells SearchEnded that no serial port was there to probe. That hint lasts
  // only until the next StartDiscovery.
  state.SearchEnded(true);
  EXPECT_TRUE(state.NoDeviceVisible());
  EXPECT_EQ(state.NoDeviceText(), TextId::kNoSerialPort);
  EXPECT_TRUE(state.AddManuallyVisible());
  state.StartDiscovery();
  EXPECT_FALSE(state.NoDeviceVisible());
  state.SearchEnded(false);
  EXPECT_EQ(state.NoDeviceText(), TextId::kNoDevice);

  // Back, then WLAN: the same flag after a WLAN search still gives the plain no-device text.
  state.Back();
  state.ChooseKind(kDeviceKindWifi);
  state.StartDiscovery();
  state.SearchEnded(true);
  EXPECT_EQ(state.NoDeviceText(), TextId::kNoDevice) << "serial ports do not matter to a WLAN search";
}

TEST(WizardStateTest, FoundPhonesAreOneRowPerMacAndLeadToTheResultPage) {
  WizardState state;
  state.ChooseKind(kDeviceKindBluetooth);
  // Devices are taken only while a search runs. A second report of a known MAC is refused even
  // under another model, so the rows hold one entry per MAC.
  EXPECT_FALSE(state.AddFoundDevice(Phone("aa"))) << "no search runs";
  state.StartDiscovery();
  EXPECT_TRUE(state.AddFoundDevice(Phone("aa")));
  EXPECT_FALSE(state.AddFoundDevice(Phone("aa", "Other name")));
  EXPECT_TRUE(state.AddFoundDevice(Phone("bb")));
  EXPECT_EQ(state.rows().size(), 2u);
  // The searching text carries the row count, here 2, in either language.
  EXPECT_EQ(state.SearchingText(Language::kEnglish), "Scanning Network... (Devices found: 2)");
  EXPECT_EQ(state.SearchingText(Language::kGerman), "Suche wird ausgeführt... (Erkannte Geräte: 2)");
  EXPECT_TRUE(state.NextEnabled());
  // Next while searching ends the search, which then shows the result.
  EXPECT_EQ(state.Next(), WizardAction::kStopSearch);
  state.SearchEnded();
  EXPECT_EQ(state.page(), WizardPage::kResult);
  EXPECT_EQ(state.NextText(), TextId::kFinish);
  // The result page starts with no focused row. FocusRow(1) picks the second row, the "bb" phone,
  // which Next then asks to install.
  EXPECT_FALSE(state.SelectEnabled());
  EXPECT_FALSE(state.NextEnabled()) << "Finish waits for a device to be selected";
  EXPECT_EQ(state.Next(), WizardAction::kNone) << "no row has the focus";
  state.FocusRow(1);
  EXPECT_TRUE(state.SelectEnabled());
  EXPECT_TRUE(state.NextEnabled());
  EXPECT_EQ(state.Next(), WizardAction::kInstallSelected);
  ASSERT_TRUE(state.SelectedDevice());
  EXPECT_EQ(state.SelectedDevice()->macAddress, "bb");

  // A wrong PIN clears the selection and keeps the wizard open.
  EXPECT_EQ(state.PinChecked(std::nullopt), WizardAction::kNone);
  EXPECT_FALSE(state.SelectEnabled());
  EXPECT_FALSE(state.Result());
  DiscoveredDevice proven = Phone("aa");
  proven.pin = "1234";
  // ActivateRow both selects row 0 and asks for its install. A device returned by the PIN check
  // finishes the wizard with that device's PIN.
  EXPECT_EQ(state.ActivateRow(0), WizardAction::kInstallSelected);
  EXPECT_EQ(state.PinChecked(proven), WizardAction::kFinish);
  EXPECT_EQ(state.Result()->pin, "1234");

  // Back from the result page returns to the page of the search's kind, empty.
  state.Back();
  EXPECT_EQ(state.page(), WizardPage::kBluetooth);
  // Back also drops the rows found, so Next is disabled again.
  EXPECT_TRUE(state.rows().empty());
  EXPECT_FALSE(state.NextEnabled());
}

TEST(WizardStateTest, BackDuringASearchEndsItAndAddManuallyMakesAManualRecord) {
  WizardState state;
  state.ChooseKind(kDeviceKindWifi);
  state.StartDiscovery();
  // Back during a search leaves the page at once and asks for the search to stop. The later
  // SearchEnded is ignored.
  EXPECT_EQ(state.Back(), WizardAction::kStopSearch);
  EXPECT_EQ(state.page(), WizardPage::kWelcome);
  state.SearchEnded();
  EXPECT_EQ(state.page(), WizardPage::kWelcome) << "a search ended elsewhere shows nothing";

  state.ChooseKind(kDeviceKindBluetooth);
  // Adding by hand finishes straight away with a manual Bluetooth record: the generic model, a
  // one-character comPortName and no cloud ID.
  EXPECT_EQ(state.AddManually(), WizardAction::kFinish);
  ASSERT_TRUE(state.Result());
  EXPECT_TRUE(state.Result()->manual);
  EXPECT_EQ(state.Result()->connectionType, kDeviceKindBluetooth);
  EXPECT_EQ(state.Result()->model, "Android Phone");
  EXPECT_EQ(state.Result()->comPortName, std::string(1, '\xFF'));
  EXPECT_EQ(state.Result()->cloudID, "");

  // Cancel drops the result and disables Cancel afterwards.
  EXPECT_EQ(state.Cancel(), WizardAction::kCancel);
  EXPECT_FALSE(state.Result());
  EXPECT_FALSE(state.CancelEnabled());
}

}  // namespace
