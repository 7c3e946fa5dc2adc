/*
 * Tests CorvithClass, the text cipher that turns UTF-8 text and a passphrase into dash-separated
 * groups of hexadecimal digits and back, and its C functions Encrypt, Decrypt and CorvithFreeText.
 * Latin1 and RandomText build texts from byte codes through corvith::BytesToText, so each
 * character stands for one byte. The cases fix the output length per 32-byte block, empty and null
 * input, how a passphrase becomes the key, lenient parsing of the hex text, and an empty result
 * for malformed, non-UTF-8 or NUL-holding text.
 */
#include "cipher/corvith_class.h"

#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/rijndael.h"
#include "cipher/text_codec.h"

namespace {

// Characters U+0000..U+00FF of the given codes, in UTF-8.
std::string Latin1(const std::vector<int>& codes) {
  std::vector<std::uint8_t> bytes(codes.begin(), codes.end());
  return corvith::BytesToText(bytes);
}

std::string RandomText(std::mt19937& random, std::size_t length, int lowest, int highest) {
  std::uniform_int_distribution<int> code(lowest, highest);
  std::vector<int> codes(length);
  for (auto& c : codes) c = code(random);
  return Latin1(codes);
}

// A 32-byte block is 64 digits in eight groups of 8 joined by seven dashes, 71 characters; two
// blocks give 16 groups and 143, three give 215. A 4-byte length comes first, so 28 characters
// still fit one block and 29 need two.
TEST(Corvith, OutputLengthFollowsThirtyTwoByteBlocks) {
  struct Case {
    std::size_t characters;
    std::size_t outputLength;
  };
  const Case cases[] = {{1, 71}, {5, 71}, {28, 71}, {29, 143}, {60, 143}, {61, 215}};
  const std::regex groups("[0-9A-F]{8}(-[0-9A-F]{8})*");
  const CorvithClass corvith;
  for (const auto& c : cases) {
    const std::string hex = corvith.Encrypt(std::string(c.characters, 'k'), "passphrase");
    EXPECT_EQ(hex.size(), c.outputLength) << c.characters;
    EXPECT_TRUE(std::regex_match(hex, groups)) << hex;
  }
}

TEST(Corvith, EmptyTextOrPassphraseGivesAnEmptyText) {
  const CorvithClass corvith;
  EXPECT_EQ(corvith.Encrypt("", "pw"), "");
  EXPECT_EQ(corvith.Encrypt("text", ""), "");
  EXPECT_EQ(corvith.Decrypt("", "pw"), "");
  EXPECT_EQ(corvith.Decrypt(corvith.Encrypt("text", "pw"), ""), "");
}

// A null argument counts as an empty text, and the result is still an allocated empty string that
// must go back through CorvithFreeText; freeing null is accepted too.
TEST(Corvith, NullPointersCountAsEmptyTexts) {
  for (char* result : {Encrypt(nullptr, "pw"), Encrypt("text", nullptr), Decrypt(nullptr, "pw")}) {
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "");
    CorvithFreeText(result);
  }
  CorvithFreeText(nullptr);
}

// Codes start at 1, so no text holds U+0000, which Decrypt refuses as the last test shows;
// passphrases run from 1 to 40 characters.
TEST(Corvith, RandomLatin1TextsRoundTripUnderRandomPassphrases) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> length(1, 150);
  const CorvithClass corvith;
  for (int i = 0; i < 200; ++i) {
    const std::string text = RandomText(random, length(random), 1, 0xFF);
    const std::string passphrase = RandomText(random, length(random) % 40 + 1, 1, 0xFF);
    const std::string hex = corvith.Encrypt(text, passphrase);
    ASSERT_FALSE(hex.empty());
    EXPECT_EQ(corvith.Decrypt(hex, passphrase), text);
  }
}

// Each character is cut to its low byte before enciphering, so the round trip gives the Latin-1
// character of that byte.
TEST(Corvith, CharactersAboveLatin1KeepOnlyTheirLowByte) {
  const CorvithClass corvith;
  // U+20AC keeps 0xAC, U+0141 keeps 0x41 ('A').
  EXPECT_EQ(corvith.Decrypt(corvith.Encrypt("\u20ac \u0141", "pw"), "pw"), Latin1({0xAC, ' ', 'A'}));
  // So passphrases that differ only above the low byte are the same key.
  EXPECT_EQ(corvith.Encrypt("same", "\u0141"), corvith.Encrypt("same", "A"));
}

TEST(Corvith, PassphrasesAgreeingInTheirFirst32CharactersAreOneKey) {
  const CorvithClass corvith;
  // The é is two UTF-8 bytes but one character, one key byte after the low-byte cut, so the head
  // is exactly 32 key bytes.
  const std::string head = "\u00e9" + std::string(31, 'p');
  const std::string hex = corvith.Encrypt("message", head + "one ending");
  EXPECT_EQ(hex, corvith.Encrypt("message", head + "another ending"));
  EXPECT_EQ(corvith.Decrypt(hex, head), "message");
}

TEST(Corvith, WrongPassphraseNeverGivesTheText) {
  std::mt19937 random(7);
  const CorvithClass corvith;
  for (int i = 0; i < 50; ++i) {
    const std::string text = RandomText(random, 40, 'a', 'z');
    const std::string hex = corvith.Encrypt(text, "right passphrase");
    EXPECT_NE(corvith.Decrypt(hex, "wrong passphrase"), text);
    EXPECT_NE(corvith.Decrypt(hex, "right passphrasE"), text);
  }
}

// The digits are lowercased and stripped of dashes, and the original is padded with spaces; both
// must still decipher.
TEST(Corvith, DecryptIgnoresDashesCaseAndSurroundingSpaces) {
  const CorvithClass corvith;
  const std::string hex = corvith.Encrypt("dash free", "pw");
  std::string digits;
  for (char c : hex) {
    if (c != '-') digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  EXPECT_EQ(corvith.Decrypt(digits, "pw"), "dash free");
  EXPECT_EQ(corvith.Decrypt("   " + hex + "  ", "pw"), "dash free");
}

TEST(Corvith, MalformedHexTextGivesAnEmptyText) {
  const CorvithClass corvith;
  const std::string hex = corvith.Encrypt("some text to spoil", "pw");
  ASSERT_EQ(hex.size(), 71u);
  std::string badDigit = hex;
  // Index 10 falls inside the second group of 8 digits (index 8 is the first dash), so a digit
  // becomes the non-hex 'G'.
  badDigit[10] = 'G';
  const std::string cases[] = {
      hex.substr(0, 69),             // one byte short
      hex + "-00",                   // one byte over
      hex + hex.substr(0, 62),       // not whole blocks
      badDigit,                      // not a hexadecimal digit
      "\u00e9" + hex.substr(1),      // a non-ASCII character
      std::string(64, '0'),          // a block whose length prefix does not fit
      "not hexadecimal at all",
  };
  for (const auto& text : cases) EXPECT_EQ(corvith.Decrypt(text, "pw"), "") << text;
}

// Texts of 0 to 299 characters drawn from hex digits, dashes and spaces; most do not parse, and
// whatever Decrypt returns must still convert back to bytes.
TEST(Corvith, GarbageNeverCrashesDecrypt) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> pick(0, 17);
  const std::string alphabet = "0123456789ABCDEF- ";
  const CorvithClass corvith;
  for (int i = 0; i < 300; ++i) {
    std::string text(static_cast<std::size_t>(i), ' ');
    for (auto& c : text) c = alphabet[pick(random)];
    const std::string result = corvith.Decrypt(text, "pw");
    // Whatever comes back is still well-formed UTF-8.
    EXPECT_TRUE(corvith::TextToBytes(result).has_value());
  }
}

// A lead byte 0xC3 with nothing after it, and a lone 0xFF, are invalid UTF-8 in the text or the
// passphrase.
TEST(Corvith, InvalidUtf8GivesAnEmptyText) {
  const CorvithClass corvith;
  EXPECT_EQ(corvith.Encrypt("abc\xC3", "pw"), "");
  EXPECT_EQ(corvith.Encrypt("abc", "p\xFFw"), "");
  EXPECT_EQ(corvith.Decrypt(corvith.Encrypt("abc", "pw"), "p\xFFw"), "");
}

// EncryptData is called at byte level so the message can hold a zero byte that the text interface
// cannot build; Encrypt also refuses a std::string of length 3 holding one.
TEST(Corvith, DecipheredNulGivesAnEmptyTextRatherThanACutOne) {
  // Another implementation may have enciphered a text holding U+0000; the C
  // interface cannot return it whole.
  corvith::clsRijndael rijndael;
  const std::vector<std::uint8_t> message = {'a', 0, 'b'};
  const std::string hex = corvith::ToHexText(rijndael.EncryptData(message, std::vector<std::uint8_t>{'p', 'w'}));
  EXPECT_EQ(CorvithClass().Decrypt(hex, "pw"), "");
  EXPECT_EQ(CorvithClass().Encrypt(std::string("a\0b", 3), "pw"), "");
}

}  // namespace
