// Which line a click dials on, and the number it dials there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/dial_line_setting.h"
#include "desktop/location_dialing.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"

namespace {

using desktop::ChooseDialLine;
using desktop::LineDescription;

TEST(DialLineChoiceTest, TakesTheNamedLineOrTheFirstAndSaysWhenThereIsNone) {
  const std::vector<LineDescription> lines = {{0, 0x20000, "Office", "p"}, {1, 0x20000, "Mobile", "p"}};
  // An empty setting picks the first line, device 0.
  EXPECT_EQ(ChooseDialLine(lines, "").line.device, 0u);
  EXPECT_EQ(ChooseDialLine(lines, "Mobile").line.device, 1u);
  // A setting made of digits selects the line with that device number; "7" and an over-long number
  // find no line.
  EXPECT_EQ(ChooseDialLine(lines, "1").line.device, 1u);
  // Names are compared exactly, so "mobile" does not match "Mobile".
  EXPECT_FALSE(ChooseDialLine(lines, "mobile").found);  // names are exact
  EXPECT_EQ(ChooseDialLine(lines, "Home").problem, "the line \"Home\" chosen in the settings does not exist");
  EXPECT_FALSE(ChooseDialLine(lines, "7").found);
  EXPECT_FALSE(ChooseDialLine(lines, "99999999999999999999").found);
  // With no lines at all, the problem text says so, whatever the setting.
  EXPECT_EQ(ChooseDialLine({}, "").problem, "no telephone line is set up");
}

class DialLineSettingTest : public testsupport::SystemRootTest {};

TEST_F(DialLineSettingTest, ReadsTheSettingFromTheStore) {
  // Before anything is stored, the setting reads as empty, which means the first line.
  EXPECT_EQ(desktop::ReadDialLineSetting(), "");
  platform::RegistryStore store;
  ASSERT_EQ(store.CreateKeyPath(desktop::kDesktopSettingsKey), platform::kErrorSuccess);
  ASSERT_EQ(store.SetString(desktop::kDesktopSettingsKey, desktop::kDialLineValue, "Mobile"),
            platform::kErrorSuccess);
  EXPECT_EQ(desktop::ReadDialLineSetting(), "Mobile");
  // A number stored in place of a string is read back as its decimal text, so it matches the same
  // way as the setting "1" above.
  ASSERT_EQ(store.SetDword(desktop::kDesktopSettingsKey, desktop::kDialLineValue, 1),
            platform::kErrorSuccess);
  EXPECT_EQ(desktop::ReadDialLineSetting(), "1");
}

// With country 49, "+4930123456" loses its + and 49 and gains a leading 0, giving "030123456".
// With country 1 the number keeps its leading 1. A global number from another country, or with no
// country set, and every national number stay as they are.
TEST(LocationDialingTest, DialsGlobalNumbersOfTheOwnCountryAsNationalNumbers) {
  const struct {
    const char* number;
    bool global;
    const char* country;
    const char* dialled;
  } cases[] = {
      {"+4930123456", true, "49", "030123456"},  {"+12125550100", true, "1", "12125550100"},
      {"+4930123456", true, "1", "+4930123456"}, {"+4930123456", true, "", "+4930123456"},
      {"0301234", false, "49", "0301234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    desktop::TelNumber number;
    number.number = c.number;
    number.global = c.global;
    telephony::Location location;
    location.countryCode = c.country;
    EXPECT_EQ(desktop::DialableNumber(number, location), c.dialled);
  }
}

}  // namespace
