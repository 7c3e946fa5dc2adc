/*
 * Tests the encryption of PINs kept in settings. The stored text must be Base64 of whole 16-byte
 * blocks, longer than the PIN, the same for every run and hidden from plain view. DecryptStoredPIN
 * must give the PIN back, ignore line breaks and spaces, and return an empty string for anything
 * that does not decrypt.
 */
#include "provider/stored_pin.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provider/base64.h"

namespace {

TEST(StoredPinTest, PinsSurviveTheRoundTripAndNeverShowInTheStoredForm) {
  const std::string pins[] = {
      "", "0", "1234", "0123456789abcdef", "a PIN longer than one block of sixteen", "Grüße"};
  for (const std::string& pin : pins) {
    SCOPED_TRACE(pin);
    const std::string stored = EncryptStoredPIN(pin);
    ASSERT_FALSE(stored.empty());
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(Base64Decode(stored, &bytes));
    EXPECT_EQ(bytes.size() % 16, 0u);
    // With whole blocks this means even an empty PIN takes 16 bytes, and the 16-character PIN
    // needs 32.
    EXPECT_GT(bytes.size(), pin.size());
    // An empty string is found in any text, so the hiding check applies only to non-empty PINs.
    if (!pin.empty()) {
      EXPECT_EQ(stored.find(pin), std::string::npos);
    }
    EXPECT_EQ(DecryptStoredPIN(stored), pin);
    // The same PIN always gives the same stored text, so settings stay stable.
    EXPECT_EQ(EncryptStoredPIN(pin), stored);
  }
}

TEST(StoredPinTest, DecodingSkipsLineBreaksInTheStoredText) {
  std::string stored = EncryptStoredPIN("98765");
  stored.insert(8, "\r\n");
  stored.insert(4, " ");
  EXPECT_EQ(DecryptStoredPIN(stored), "98765");
}

TEST(StoredPinTest, TextsThatDoNotDecryptGiveNoPin) {
  const std::string good = EncryptStoredPIN("1234");
  const std::string cases[] = {
      "",
      "plain1234",                      // not a multiple of four characters
      "AAAAAAAAAAAAAAAAAAAAAA==",       // whole block, wrong padding
      "AAAAAAAAAAAA",                   // not whole blocks
      good.substr(0, good.size() - 4),  // cut
      "QUJDRA==" + good,                // misaligned blocks
  };
  for (const std::string& stored : cases) {
    SCOPED_TRACE(stored);
    // A failure gives the same empty string that the empty PIN decrypts to.
    EXPECT_EQ(DecryptStoredPIN(stored), "");
  }
}

}  // namespace
