#include "provider/number_preparation.h"

#include <gtest/gtest.h>

#include "support/temp_root.h"
#include "telephony/locations.h"

namespace {

struct DialCase {
  const char* destination;
  const char* country;
  const char* city;
  const char* removeOutPrefix;
  const char* expected;
};

TEST(NumberPreparationTest, PreparesDialledNumbersByTheLocationsRules) {
  const DialCase cases[] = {
      // Germany, outside-line prefix 0: filtered, prefix removed, city code put in front.
      {"0 (030) 123-45", "49", "030", "0", "030(030)12345"},
      {"0012345", "49", "030", "0", "012345"},
      {"1234567", "49", "030", "", "0301234567"},
      {"+49 30 1234", "49", "030", "0", "+49301234"},
      // Austria and Switzerland follow the same rules.
      {"1234567", "43", "01", "", "011234567"},
      {"1234567", "41", "", "", "01234567"},
      // A prefix only goes when the number is longer than it.
      {"0000", "49", "030", "0000", "0000"},
      // Three characters or fewer: filtered only.
      {"1 1 2", "49", "030", "0", "112"},
      {"0a1", "49", "030", "0", "01"},
      // Other countries: filtered only.
      {"+1 555 0100", "1", "212", "0", "+15550100"},
      {"555-0100", "1", "212", "", "5550100"},
      // Characters that structure a number survive, all others go.
      {"*31#;(0)/x\"y z", "1", "", "", "*31#;(0)/"},
  };
  for (const DialCase& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(PrepareDialledNumber(c.destination, {c.country, c.city}, c.removeOutPrefix), c.expected);
  }
}

TEST(NumberPreparationTest, NormalisesReportedNumbersForTheirDirection) {
  struct Case {
    const char* number;
    const char* country;
    const char* prefix;
    const char* expected;
  };
  const Case cases[] = {
      {"+49301234", "49", "0", "00301234"},
      {"+49301234", "49", "", "0301234"},
      {"+43123456", "49", "0", "00043123456"},
      {"+43123456", "49", "", "+43123456"},
      {"0301234", "49", "9", "90301234"},
      // No country code known: "+" alone must not be taken for one.
      {"+43123456", "", "", "+43123456"},
      {"", "49", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(NormaliseReportedNumber(c.number, c.country, c.prefix), c.expected);
  }
}

class CurrentLocationTest : public testsupport::SystemRootTest {};

TEST_F(CurrentLocationTest, ReadsTheCodesOfTheRuntimesCurrentLocation) {
  DWORD berlin = 0;
  DWORD newYork = 0;
  ASSERT_EQ(telephony::AddLocation("Berlin", "49", "030", &berlin), 0);
  ASSERT_EQ(telephony::AddLocation("New York", "1", "212", &newYork), 0);

  ASSERT_EQ(telephony::SetCurrentLocation(berlin), 0);
  LocationCodes codes = CurrentLocationCodes();
  EXPECT_EQ(codes.countryCode, "49");
  EXPECT_EQ(codes.cityCode, "030");

  ASSERT_EQ(telephony::SetCurrentLocation(newYork), 0);
  codes = CurrentLocationCodes();
  EXPECT_EQ(codes.countryCode, "1");
  EXPECT_EQ(codes.cityCode, "212");
}

}  // namespace
