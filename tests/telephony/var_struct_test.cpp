/*
 * Tests the variable-size structure helpers on LINEDEVCAPS buffers. PresetVarStructure readies a
 * buffer whose dwTotalSize is set, and AppendVarString places a text after the fixed part and
 * records its size and offset. NarrowVarStructure copies a UTF-16 structure into a second buffer
 * with its texts in UTF-8. Texts that do not fit are left out with zero size and offset, while
 * dwNeededSize still counts them so a caller can retry with that size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "telephony/var_struct.h"
#include "telephony/var_struct_narrowing.h"

namespace {

// Zero-filled buffer of `total` bytes whose dwTotalSize is set before PresetVarStructure runs, the
// same order the first test follows by hand.
std::vector<unsigned char> Buffer(DWORD total) {
  std::vector<unsigned char> bytes(total);
  reinterpret_cast<LINEDEVCAPS*>(bytes.data())->dwTotalSize = total;
  telephony::PresetVarStructure(reinterpret_cast<LINEDEVCAPS*>(bytes.data()));
  return bytes;
}

}  // namespace



TEST(VarStructure, ATooSmallStructureGetsTheStringsThatFitAndTheFullNeededSize) {
  // Room for the first text (10 bytes with NUL) but not the second.
  std::vector<unsigned char> bytes(sizeof(LINEDEVCAPS) + 12);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(bytes.data());
  caps->dwTotalSize = static_cast<DWORD>(bytes.size());
  telephony::PresetVarStructure(caps);
  EXPECT_TRUE(telephony::AppendVarString(caps, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset, u"Test"));
  EXPECT_FALSE(telephony::AppendVarString(caps, &caps->dwLineNameSize, &caps->dwLineNameOffset, u"Line"));
  // Needed counts both texts though only one was placed: the 268-byte fixed part this test
  // assumes, plus 10 bytes each for four UTF-16 units and a NUL.
  EXPECT_EQ(caps->dwNeededSize, 268u + 10u + 10u);
  EXPECT_EQ(caps->dwUsedSize, 278u);
  EXPECT_EQ(caps->dwProviderInfoOffset, 268u);
  EXPECT_EQ(caps->dwProviderInfoSize, 10u);
  EXPECT_EQ(caps->dwLineNameSize, 0u);
  EXPECT_EQ(caps->dwLineNameOffset, 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + 268)), u"Test");
}

TEST(VarStructure, NarrowingConvertsTextsToUtf8AndReportsTheSizeThatHoldsThemAll) {
  std::vector<unsigned char> wide = Buffer(1024);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(wide.data());
  // "€" takes 2 bytes in UTF-16 but 3 in UTF-8.
  const std::u16string name(40, u'€');
  telephony::AppendVarString(caps, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset, u"Süd");
  telephony::AppendVarString(caps, &caps->dwLineNameSize, &caps->dwLineNameOffset, name);
  caps->dwNumAddresses = 1;

  // Room for the provider text only.
  std::vector<unsigned char> out(sizeof(LINEDEVCAPS) + 10);
  reinterpret_cast<LINEDEVCAPS*>(out.data())->dwTotalSize = static_cast<DWORD>(out.size());
  // Takes the wide buffer and its byte size, the fixed-part size, the DevCapsFields field
  // description, and a destination whose dwTotalSize limits what is written.
  telephony::NarrowVarStructure(wide.data(), 1024, sizeof(LINEDEVCAPS), telephony::DevCapsFields(), out.data());
  const auto* narrow = reinterpret_cast<const LINEDEVCAPS*>(out.data());
  EXPECT_EQ(narrow->dwNumAddresses, 1u);
  // "Süd" in UTF-8 is S, a two-byte ü, d and the NUL, 5 bytes in all, which fit in the 10 spare
  // bytes; the name does not.
  EXPECT_EQ(narrow->dwProviderInfoSize, 5u);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + narrow->dwProviderInfoOffset), "Süd");
  EXPECT_EQ(narrow->dwLineNameSize, 0u);
  EXPECT_EQ(narrow->dwUsedSize, sizeof(LINEDEVCAPS) + 5u);
  // 40 euro signs at 3 bytes each plus the NUL give 121 bytes, against 82 for the same text in
  // UTF-16, so the narrow size cannot be taken from the wide one.
  const DWORD utf8Needed = sizeof(LINEDEVCAPS) + 5 + 121;
  EXPECT_EQ(narrow->dwNeededSize, utf8Needed);  // larger than the provider's UTF-16 size here

  std::vector<unsigned char> grown(narrow->dwNeededSize);
  reinterpret_cast<LINEDEVCAPS*>(grown.data())->dwTotalSize = narrow->dwNeededSize;
  telephony::NarrowVarStructure(wide.data(), 1024, sizeof(LINEDEVCAPS), telephony::DevCapsFields(), grown.data());
  const auto* full = reinterpret_cast<const LINEDEVCAPS*>(grown.data());
  EXPECT_EQ(full->dwUsedSize, utf8Needed);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "€";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(grown.data() + full->dwLineNameOffset)), expected);
}

TEST(VarStructure, NarrowingDropsItemsThatPointOutsideTheProvidersData) {
  std::vector<unsigned char> wide = Buffer(400);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(wide.data());
  caps->dwLineNameSize = 64;
  // Offset 390 plus size 64 ends at 454, past the 400-byte source, so the item is not copied and
  // only the fixed part counts as used.
  caps->dwLineNameOffset = 390;  // beyond what the provider used
  std::vector<unsigned char> out(400);
  reinterpret_cast<LINEDEVCAPS*>(out.data())->dwTotalSize = 400;
  telephony::NarrowVarStructure(wide.data(), 400, sizeof(LINEDEVCAPS), telephony::DevCapsFields(), out.data());
  EXPECT_EQ(reinterpret_cast<const LINEDEVCAPS*>(out.data())->dwLineNameSize, 0u);
  EXPECT_EQ(reinterpret_cast<const LINEDEVCAPS*>(out.data())->dwUsedSize, sizeof(LINEDEVCAPS));
}
