/*
 * Checks the UTF-8/UTF-16 conversions: valid text survives a round trip, malformed input turns
 * into U+FFFD replacement characters, and a byte-bounded conversion never splits a character.
 */
#include "platform/text_conversion.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TextConversionTest, ValidTextRoundTrips) {
  const std::string samples[] = {"", "+49 (30) 123;45", "M\xC3\xBC" "ller", "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x93\x9E call"};
  for (const std::string& sample : samples) {
    EXPECT_EQ(platform::ToSingleByte(platform::ToUtf16(sample)), sample);
  }
  // A character above U+FFFF becomes a surrogate pair of two UTF-16 units.
  EXPECT_EQ(platform::ToUtf16("\xF0\x9F\x93\x9E"), (std::u16string{0xD83D, 0xDCDE}));
  EXPECT_EQ(platform::ToUtf16("M\xC3\xBC"), u"M\u00FC");
}

TEST(TextConversionTest, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  // Each maximal invalid subpart yields one U+FFFD, so "\xE2\x82" followed by "x" gives one
  // replacement, but an overlong or surrogate encoding gives one per byte.
  const Case cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                         // cut short at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},               // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},     // encoded surrogate
      {"\xE2\x82" "x", u"\uFFFDx"},                // one maximal subpart
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& item : cases) EXPECT_EQ(platform::ToUtf16(item.input), item.expected);
  // A lone surrogate in UTF-16 becomes U+FFFD, which is written as the three bytes EF BF BD.
  EXPECT_EQ(platform::ToSingleByte(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::ToSingleByte(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(TextConversionTest, BoundedConversionCutsAtCharacterBoundary) {
  const std::u16string text = u"ab\u00FC\u20AC";  // 1 + 1 + 2 + 3 bytes
  // A limit of 3 holds "ab" (2 bytes), but the ü needs 2 more for a total of 4, so the conversion
  // stops before it instead of writing half of it.
  EXPECT_EQ(platform::ToSingleByte(text, 3), "ab");
  EXPECT_EQ(platform::ToSingleByte(text, 4), "ab\xC3\xBC");
  EXPECT_EQ(platform::ToSingleByte(text, 7), "ab\xC3\xBC\xE2\x82\xAC");
  EXPECT_EQ(platform::ToSingleByte(text, 0), "");
}

}  // namespace
