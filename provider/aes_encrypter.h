#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// AES-128-CBC with PKCS#7 padding, keys derived from a PIN with
// EVP_BytesToKey (MD5, one iteration, 8-byte salt). One object holds the
// state of one sender and one receiver: the sending key, IV and salt, and the
// receiving key. It is not thread-safe; the owner serialises the sending
// operations (the transport's send lock) and keeps receiving on one thread.
// Key material is wiped when it is replaced or the object ends; none of it
// (nor any PIN) is ever traced.
class AESEncrypter {
 public:
  static constexpr std::size_t kKeySize = 16;
  static constexpr std::size_t kIvSize = 16;
  static constexpr std::size_t kSaltSize = 8;
  static constexpr std::size_t kBlockSize = 16;
  using Key = std::array<unsigned char, kKeySize>;
  using Iv = std::array<unsigned char, kIvSize>;
  using Salt = std::array<unsigned char, kSaltSize>;

  // All fields zeroed.
  AESEncrypter();
  ~AESEncrypter();
  AESEncrypter(const AESEncrypter&) = delete;
  AESEncrypter& operator=(const AESEncrypter&) = delete;

  // Ciphertext length of `plaintextLength` bytes: the next multiple of 16
  // above it (a full padding block when it already is one).
  static constexpr std::size_t CipherLength(std::size_t plaintextLength) {
    return (plaintextLength / kBlockSize + 1) * kBlockSize;
  }

  // The key EVP_BytesToKey derives for `pin` (its bytes, no terminator) and
  // `salt` (none when empty), i.e. MD5(pin || salt). False on a library error.
  static bool DeriveKey(std::string_view pin, std::span<const unsigned char> salt, Key* key);

  // Fresh random salt and IV, then the sending key from `pin` and that salt.
  bool GenerateSendingKey(std::string_view pin);

  // Receiving key from `pin` and the peer's salt (empty salt: no salt).
  bool GenerateReceivingKey(std::string_view pin, std::span<const unsigned char> salt);

  // Sets the sending key and IV directly (fixed-key uses such as the stored
  // PIN); the salt is left as it is.
  void SetEncryptionKey(const Key& key, const Iv& iv);
  void SetDecryptionKey(const Key& key);

  // Encrypts the bytes of `plaintext` with the sending key and IV into `out`.
  // False, with nothing written, when the ciphertext would not fit `out`
  // (CipherLength(plaintext.size()) > out.size()) or the library fails.
  bool Encrypt(std::string_view plaintext, std::span<unsigned char> out, std::size_t* outLength) const;

  // Decrypts `ciphertext` with the receiving key and `iv` into `out`, followed
  // by a NUL byte; *outLength is the plaintext length without it. False, with
  // `out` untouched, when the padding is wrong (a wrong PIN, mostly), the
  // ciphertext is empty or not whole blocks, the plaintext and its NUL would
  // not fit `out`, or the library fails.
  bool Decrypt(std::span<const unsigned char> ciphertext, const Iv& iv, std::span<char> out,
               std::size_t* outLength) const;

  const Iv& iv() const { return m_iv; }
  const Salt& salt() const { return m_salt; }

 private:
  Key m_encryptionKey{};
  Key m_decryptionKey{};
  Iv m_iv{};      // of the last message sent
  Salt m_salt{};  // of the last sending key derivation
};
