/*
 * Tests the telephony location list in a fresh system root. It covers the single default location,
 * the codes reported by tapiGetLocationInfoA and lineGetTranslateCapsA, the two-call size
 * negotiation of the latter, refusal of bad codes, ids, sizes and handles, and that a write by
 * another process or another RegistryStore is seen at the next call.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "support/temp_root.h"
#include "telephony/locations.h"
#include "telephony/tapi_application.h"

namespace {

class LocationsTest : public testsupport::SystemRootTest {};

// Reads the NUL-terminated string that starts `offset` bytes into the caps buffer.
std::string Text(const std::vector<unsigned char>& bytes, DWORD offset) {
  return reinterpret_cast<const char*>(bytes.data() + offset);
}

}  // namespace

TEST_F(LocationsTest, AFreshSystemHasOneLocationWithEmptyCodes) {
  // Prefilled with "x" so the test can tell that the call really wrote the empty codes.
  char country[8] = "x";
  char city[8] = "x";
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(country, "");
  EXPECT_STREQ(city, "");
  telephony::LocationList list;
  ASSERT_TRUE(telephony::ReadLocations(&list));
  ASSERT_EQ(list.locations.size(), 1u);
  EXPECT_EQ(list.currentId, list.locations[0].id);
}

TEST_F(LocationsTest, CodesSetOnTheCurrentLocationAreWhatTheTelephonyFunctionsReport) {
  telephony::Location current;
  ASSERT_TRUE(telephony::ReadCurrentLocation(&current));
  current.countryCode = "49";
  current.cityCode = "069";
  ASSERT_EQ(telephony::UpdateLocation(current), 0);
  DWORD office = 0;
  ASSERT_EQ(telephony::AddLocation("Büro Wien", "43", "1", &office), 0);

  char country[8];
  char city[8];
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(country, "49");
  EXPECT_STREQ(city, "069");

  // Too small first: the fixed part tells the size needed.
  std::vector<unsigned char> bytes(sizeof(LINETRANSLATECAPS));
  auto* caps = reinterpret_cast<LINETRANSLATECAPS*>(bytes.data());
  caps->dwTotalSize = sizeof(LINETRANSLATECAPS);
  ASSERT_EQ(lineGetTranslateCapsA(0, 0x00020000, caps), 0);
  EXPECT_EQ(caps->dwNumLocations, 0u);
  // The needed size is more than the fixed part plus two entries, because the strings follow them
  // in the same buffer.
  EXPECT_GT(caps->dwNeededSize, sizeof(LINETRANSLATECAPS) + 2 * sizeof(LINELOCATIONENTRY));
  bytes.resize(caps->dwNeededSize);
  // resize may have moved the buffer, so the pointer is taken again.
  caps = reinterpret_cast<LINETRANSLATECAPS*>(bytes.data());
  caps->dwTotalSize = static_cast<DWORD>(bytes.size());
  ASSERT_EQ(lineGetTranslateCapsA(0, 0x00020000, caps), 0);
  ASSERT_EQ(caps->dwNumLocations, 2u);
  EXPECT_EQ(caps->dwCurrentLocationID, current.id);
  EXPECT_EQ(caps->dwUsedSize, caps->dwNeededSize);
  const auto* entries = reinterpret_cast<const LINELOCATIONENTRY*>(bytes.data() + caps->dwLocationListOffset);
  // entries[0] is the original location updated above, and entries[1] is the added office.
  EXPECT_EQ(entries[0].dwCountryCode, 49u);
  EXPECT_EQ(Text(bytes, entries[0].dwCityCodeOffset), "069");
  EXPECT_EQ(entries[1].dwPermanentLocationID, office);
  EXPECT_EQ(Text(bytes, entries[1].dwLocationNameOffset), "Büro Wien");
  EXPECT_EQ(entries[1].dwCountryCode, 43u);

  ASSERT_EQ(telephony::SetCurrentLocation(office), 0);
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(country, "43");
  EXPECT_STREQ(city, "1");
}

TEST_F(LocationsTest, CodesThatDoNotFitTheTelephonyBuffersAreRefused) {
  telephony::Location current;
  ASSERT_TRUE(telephony::ReadCurrentLocation(&current));
  // The first code is too long for an eight-byte buffer with its terminator. The others contain a
  // sign, a space or a letter.
  for (const char* bad : {"12345678", "+49", "0 69", "6a"}) {
    current.cityCode = bad;
    EXPECT_EQ(telephony::UpdateLocation(current), LINEERR_INVALPARAM) << bad;
  }
  // 999 is not a location id created in this root.
  EXPECT_EQ(telephony::SetCurrentLocation(999), LINEERR_INVALLOCATION);
  EXPECT_EQ(tapiGetLocationInfoA(nullptr, nullptr), TAPIERR_INVALPOINTER);
  LINETRANSLATECAPS caps{};
  caps.dwTotalSize = sizeof(caps) - 4;
  EXPECT_EQ(lineGetTranslateCapsA(0, 0x00020000, &caps), LINEERR_STRUCTURETOOSMALL);
  caps.dwTotalSize = sizeof(caps);
  // The full size now passes the size check, so the error comes from the handle 77.
  EXPECT_EQ(lineGetTranslateCapsA(77, 0x00020000, &caps), LINEERR_INVALAPPHANDLE);
}

// The list is kept in memory between calls; a change made by another
// process (as the location dialog or a tool makes it) or by another store
// object of this one is read at the next call.
TEST_F(LocationsTest, ChangesByAnotherWriterAreReadAtTheNextCall) {
  DWORD office = 0;
  ASSERT_EQ(telephony::AddLocation("Office", "43", "1", &office), 0);
  char country[8];
  char city[8];
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  // The office was added but not made current, so the default location's empty code is still
  // reported.
  EXPECT_STREQ(country, "");

  const std::string locations = "Software\\Zentavrix\\Telephony\\Locations";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::RegistryStore store;
    // _exit skips the fixture's destructors in the child, which would otherwise remove the shared
    // root. Success is reported through the exit status.
    _exit(store.SetDword(locations, "CurrentLocation", office) == platform::kErrorSuccess ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(country, "43");
  EXPECT_STREQ(city, "1");

  {
    // A second store object in this process, which the block ends before the next read.
    platform::RegistryStore store;
    ASSERT_EQ(store.SetString(locations + "\\Location" + std::to_string(office), "CityCode", "2"),
              platform::kErrorSuccess);
  }
  ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
  EXPECT_STREQ(city, "2");
}
