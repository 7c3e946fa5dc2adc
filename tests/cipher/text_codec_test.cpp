/*
 * Checks the text codec in both directions. Text becomes bytes by keeping the low byte of each
 * UTF-16 code unit, and malformed UTF-8 has no byte form. Bytes come back as Latin-1 characters
 * encoded in UTF-8. Hex text is written upper case in dashed groups of four bytes and is read back
 * leniently.
 */
#include "cipher/text_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace corvith;

TEST(TextCodec, ByteFormKeepsTheLowByteOfEachUtf16CodeUnit) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  // Characters above U+00FF lose their high byte, so U+20AC gives 0xAC. A character beyond U+FFFF
  // yields one byte per surrogate, so D83D and DE00 give 0x3D and 0x00.
  const Case cases[] = {
      {"", {}},
      {"Az~", {'A', 'z', '~'}},
      {std::string("a\0b", 3), {'a', 0, 'b'}},
      {"\u00e9\u00ff\u0080", {0xE9, 0xFF, 0x80}},  // Latin-1 keeps its code
      {"\u20ac", {0xAC}},                          // euro sign U+20AC
      {"\U0001F600", {0x3D, 0x00}},                // surrogates D83D DE00
  };
  for (const auto& c : cases) {
    const auto bytes = TextToBytes(c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
}

TEST(TextCodec, MalformedUtf8HasNoByteForm) {
  const std::string cases[] = {
      "\x80",            // lone continuation byte
      "abc\xC3",         // truncated sequence
      "\xC3(",           // bad continuation
      "\xC0\xAF",        // overlong '/'
      "\xED\xA0\x80",    // encoded surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",
  };
  // PrintToString is used so that the invalid raw bytes show escaped in a failure message.
  for (const auto& text : cases) EXPECT_FALSE(TextToBytes(text).has_value()) << testing::PrintToString(text);
}

TEST(TextCodec, BytesBecomeLatin1CharactersInUtf8) {
  EXPECT_EQ(BytesToText(Bytes{'h', 'i', 0xE9, 0x80, 0xFF}), "hi\u00e9\u0080\u00ff");
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Every byte value from 0 to 255 maps to one Latin-1 character and back, so the round trip loses
  // nothing over the whole byte range.
  EXPECT_EQ(TextToBytes(BytesToText(all)), all);
}

TEST(TextCodec, HexTextIsUpperCaseInDashedGroupsOfFourBytes) {
  EXPECT_EQ(ToHexText(Bytes{}), "");
  EXPECT_EQ(ToHexText(Bytes{0x0A}), "0A");
  EXPECT_EQ(ToHexText(Bytes{0x00, 0xAB, 0xCD, 0xEF}), "00ABCDEF");
  // A dash goes before each further group of four bytes and never at the end, so five bytes give
  // "01020304-05".
  EXPECT_EQ(ToHexText(Bytes{1, 2, 3, 4, 5}), "01020304-05");
  EXPECT_EQ(ToHexText(Bytes{1, 2, 3, 4, 5, 6, 7, 0xFF}), "01020304-050607FF");
}

TEST(TextCodec, HexTextIgnoresDashesSurroundingSpacesAndCase) {
  const Bytes expected{0x01, 0x02, 0xAB, 0xCD, 0xEF};
  for (const std::string text : {"0102ABCD-EF", "0102abcdef", "  01-02-ab-CD-ef  ", "-0102ABCDEF-", " -0102ABCDEF- "}) {
    const auto bytes = FromHexText(text);
    ASSERT_TRUE(bytes.has_value()) << text;
    EXPECT_EQ(*bytes, expected) << text;
  }
  // With five digits the fifth is dropped, so "0102A" gives 0x01, 0x02 rather than a failure.
  EXPECT_EQ(FromHexText("0102A"), (Bytes{0x01, 0x02})) << "a last unpaired digit is dropped";
  EXPECT_EQ(FromHexText(" - "), Bytes{});
}

TEST(TextCodec, HexTextWithOtherCharactersIsRefused) {
  // Only dashes and surrounding spaces are tolerated. An inner space, a tab, a prefix, a sign or a
  // non-ASCII character refuses the whole text.
  for (const std::string text : {"0G", "01 02", "0x01", "01\t2", "\t01", "+1", "\u00e901"}) {
    EXPECT_FALSE(FromHexText(text).has_value()) << text;
  }
}

}  // namespace
