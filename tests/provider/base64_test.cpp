/*
 * Tests Base64Encode and Base64Decode: the standard vectors with padding, the lengths that the
 * 8-byte salt and 16-byte IV encode to, a round trip of all byte values, skipping of non-alphabet
 * characters, and refusal of input whose significant characters do not fill whole groups of four.
 */
#include "provider/base64.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<unsigned char> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string Encode(std::string_view text) {
  // Reinterprets the text's chars as unsigned bytes for the encoder.
  return Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(Base64Test, EncodesTheStandardVectorsWithPadding) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.encoded) << c.plain;
    std::vector<unsigned char> decoded;
    ASSERT_TRUE(Base64Decode(c.encoded, &decoded)) << c.encoded;
    EXPECT_EQ(decoded, Bytes(c.plain)) << c.encoded;
  }
}

TEST(Base64Test, SaltAndIvSizesGiveTheEnvelopeLengths) {
  const std::vector<unsigned char> salt(8, 0xA5);
  const std::vector<unsigned char> iv(16, 0xFF);
  const std::string saltText = Base64Encode(salt.data(), salt.size());
  const std::string ivText = Base64Encode(iv.data(), iv.size());
  // 8 bytes make three groups of four characters, 12 in all; the last group holds 2 bytes and so
  // ends with a single '='.
  EXPECT_EQ(saltText.size(), 12u);
  EXPECT_TRUE(saltText.ends_with("=") && !saltText.ends_with("=="));
  // 16 bytes make six groups, 24 characters; the last group holds 1 byte and ends with "==".
  EXPECT_EQ(ivText.size(), 24u);
  EXPECT_TRUE(ivText.ends_with("=="));
}

TEST(Base64Test, AllByteValuesSurviveARoundTrip) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) {
    all[i] = static_cast<unsigned char>(i);
  }
  std::vector<unsigned char> decoded;
  ASSERT_TRUE(Base64Decode(Base64Encode(all.data(), all.size()), &decoded));
  EXPECT_EQ(decoded, all);
}

TEST(Base64Test, SkipsLineBreaksSpacesAndOtherNoise) {
  std::vector<unsigned char> decoded;
  ASSERT_TRUE(Base64Decode("Zm9v\r\nYm E=\t", &decoded));
  EXPECT_EQ(decoded, Bytes("fooba"));
  // Noise may even fall between the two '=' signs; only alphabet characters and padding are
  // counted.
  ASSERT_TRUE(Base64Decode("Z!m-9v*Y?g=.=", &decoded));
  EXPECT_EQ(decoded, Bytes("foob"));
}

TEST(Base64Test, RefusesACountThatIsNotAMultipleOfFour) {
  std::vector<unsigned char> decoded{1, 2, 3};
  // "Zm9vY" has 5 significant characters, not a multiple of four; a failed decode also leaves the
  // output empty.
  EXPECT_FALSE(Base64Decode("Zm9vY", &decoded));
  EXPECT_TRUE(decoded.empty());
  // Noise does not count, so it cannot make up the missing characters.
  EXPECT_FALSE(Base64Decode("Zm9 \n", &decoded));
}

}  // namespace
