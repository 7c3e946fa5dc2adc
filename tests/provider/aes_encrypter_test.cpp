/*
 * Tests AESEncrypter, which derives a key from a PIN and a salt, encrypts into a caller's buffer
 * with padding to whole 16-byte blocks, and decrypts given the sender's salt and IV. The sender
 * makes a fresh salt and IV with every GenerateSendingKey, and the receiver must derive its key
 * from that same salt before it calls Decrypt. Further tests fix the key derivation, the buffer
 * limits on both sides, and deterministic output when key and IV are set directly.
 */
#include "provider/aes_encrypter.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

// Encrypts `plain` with a key derived from `pin` and returns the ciphertext.
std::vector<unsigned char> EncryptWith(AESEncrypter& sender, std::string_view pin, std::string_view plain) {
  // Each call generates a new sending key, so the salt and IV change with every message.
  EXPECT_TRUE(sender.GenerateSendingKey(pin));
  std::array<unsigned char, 2048> buffer{};
  std::size_t length = 0;
  EXPECT_TRUE(sender.Encrypt(plain, buffer, &length));
  // Only the first `length` bytes of the buffer are ciphertext.
  return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)};
}

TEST(AESEncrypterTest, ReceiverWithTheSamePinRecoversTheMessage) {
  AESEncrypter sender;
  AESEncrypter receiver;
  const std::string message = R"({"MESSAGETYPE": "MAKECALL", "DESTINATIONADDRESS": "0301234"})";
  const auto cipher = EncryptWith(sender, "4711", message);
  // Padding always rounds up to whole blocks, so the length is a multiple of 16.
  EXPECT_EQ(cipher.size(), AESEncrypter::CipherLength(message.size()));
  EXPECT_EQ(cipher.size() % 16, 0u);

  // The receiver derives the same key from the same PIN and the sender's salt; the IV is passed
  // separately to Decrypt.
  ASSERT_TRUE(receiver.GenerateReceivingKey("4711", sender.salt()));
  std::array<char, 1024> plain{};
  std::size_t length = 0;
  ASSERT_TRUE(receiver.Decrypt(cipher, sender.iv(), plain, &length));
  // Building the string from plain.data() relies on Decrypt writing a terminating NUL after the
  // text.
  EXPECT_EQ(std::string(plain.data()), message);
  EXPECT_EQ(length, message.size());
}

TEST(AESEncrypterTest, EveryMessageGetsAFreshSaltAndIv) {
  AESEncrypter sender;
  const auto first = EncryptWith(sender, "4711", "same text");
  const auto firstSalt = sender.salt();
  const auto firstIv = sender.iv();
  const auto second = EncryptWith(sender, "4711", "same text");
  EXPECT_NE(first, second);
  EXPECT_NE(firstSalt, sender.salt());
  EXPECT_NE(firstIv, sender.iv());
}

TEST(AESEncrypterTest, KeyIsMd5OfPinFollowedBySalt) {
  const AESEncrypter::Salt salt{1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    std::string pin;
  } cases[] = {{"1234"}, {""}};  // the empty PIN is a valid password
  for (const auto& c : cases) {
    AESEncrypter::Key key{};
    ASSERT_TRUE(AESEncrypter::DeriveKey(c.pin, salt, &key));
    // The reference input is the PIN bytes followed directly by the 8 salt bytes; for the empty
    // PIN it is the salt alone.
    std::string input = c.pin + std::string(salt.begin(), salt.end());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestLength = 0;
    ASSERT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &digestLength, EVP_md5(), nullptr), 1);
    ASSERT_EQ(digestLength, 16u);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), digest.begin())) << "pin '" << c.pin << "'";
  }
}

TEST(AESEncrypterTest, WrongPinFailsToDecrypt) {
  AESEncrypter sender;
  AESEncrypter receiver;
  // A wrong key yields a valid padding by chance about once in 256 tries, so
  // the PIN is checked over several messages: all must not decrypt to the text.
  int failures = 0;
  for (int i = 0; i < 8; ++i) {
    const auto cipher = EncryptWith(sender, "1111", R"({"MESSAGETYPE": "KEEPALIVE"})");
    ASSERT_TRUE(receiver.GenerateReceivingKey("2222", sender.salt()));
    std::array<char, 1024> plain{};
    std::size_t length = 0;
    // A decryption that succeeds by chance must still not produce the original text.
    if (!receiver.Decrypt(cipher, sender.iv(), plain, &length)) {
      ++failures;
    } else {
      EXPECT_NE(std::string(plain.data(), length), R"({"MESSAGETYPE": "KEEPALIVE"})");
    }
  }
  // Of 8 tries with the wrong PIN, at least 6 must be refused by the padding check.
  EXPECT_GE(failures, 6);
}

TEST(AESEncrypterTest, BuffersRefuseInputThatDoesNotFit) {
  AESEncrypter sender;
  ASSERT_TRUE(sender.GenerateSendingKey("pin"));
  // 2047 bytes pad to exactly 2048; 2048 bytes need a further block.
  std::array<unsigned char, 2048 + 16> big{};
  big.fill(0xEE);
  std::size_t length = 0;
  // 2047 bytes plus one padding byte make 2048; 2048 bytes need a whole padding block, giving
  // 2064, which exceeds the 2048-byte span.
  EXPECT_TRUE(sender.Encrypt(std::string(2047, 'a'), std::span(big).first(2048), &length));
  EXPECT_EQ(length, 2048u);
  EXPECT_FALSE(sender.Encrypt(std::string(2048, 'a'), std::span(big).first(2048), &length));
  // big[2048] lies just past the span given to Encrypt and must keep its fill value.
  EXPECT_EQ(big[2048], 0xEE) << "nothing may be written past the buffer";

  // A plaintext of 1023 bytes plus its NUL fills 1024 bytes; 1024 do not fit.
  AESEncrypter receiver;
  ASSERT_TRUE(receiver.GenerateReceivingKey("pin", {}));
  ASSERT_TRUE(sender.GenerateSendingKey("pin"));
  for (std::size_t size : {std::size_t{1023}, std::size_t{1024}}) {
    // The receiver key is rebuilt from the salt of the current sending key before each decryption.
    ASSERT_TRUE(receiver.GenerateReceivingKey("pin", sender.salt()));
    std::size_t cipherLength = 0;
    // The full 2064-byte array is given here, so even the 1024-byte plaintext encrypts.
    ASSERT_TRUE(sender.Encrypt(std::string(size, 'b'), big, &cipherLength));
    std::array<char, 1024 + 16> plain{};
    plain.fill('#');
    std::size_t plainLength = 0;
    const bool ok =
        receiver.Decrypt(std::span(big).first(cipherLength), sender.iv(), std::span(plain).first(1024), &plainLength);
    EXPECT_EQ(ok, size == 1023) << size;
    EXPECT_EQ(plain[1024], '#') << "nothing may be written past the buffer";
  }
}

TEST(AESEncrypterTest, RefusesCiphertextThatIsNotWholeBlocks) {
  AESEncrypter receiver;
  std::array<unsigned char, 17> cipher{};
  std::array<char, 64> plain{};
  std::size_t length = 0;
  // Empty ciphertext is refused, as are 17 bytes, which are not a whole number of blocks.
  EXPECT_FALSE(receiver.Decrypt(std::span(cipher).first(0), AESEncrypter::Iv{}, plain, &length));
  EXPECT_FALSE(receiver.Decrypt(cipher, AESEncrypter::Iv{}, plain, &length));
}

TEST(AESEncrypterTest, FixedKeyAndIvEncryptDeterministically) {
  AESEncrypter one;
  AESEncrypter::Key key{};
  key.fill(7);
  AESEncrypter::Iv iv{};
  iv.fill(7);
  // With key and IV set directly there is no fresh salt or IV, so the same plaintext gives the
  // same ciphertext twice.
  one.SetEncryptionKey(key, iv);
  one.SetDecryptionKey(key);
  std::array<unsigned char, 64> a{};
  std::array<unsigned char, 64> b{};
  std::size_t la = 0;
  std::size_t lb = 0;
  ASSERT_TRUE(one.Encrypt("1234", a, &la));
  ASSERT_TRUE(one.Encrypt("1234", b, &lb));
  EXPECT_EQ(std::vector(a.begin(), a.begin() + la), std::vector(b.begin(), b.begin() + lb));
  std::array<char, 64> plain{};
  std::size_t pl = 0;
  ASSERT_TRUE(one.Decrypt(std::span(a).first(la), iv, plain, &pl));
  EXPECT_EQ(std::string(plain.data()), "1234");
}

}  // namespace
