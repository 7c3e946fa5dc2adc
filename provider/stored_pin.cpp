/*
 * Converts a line's PIN to and from its registry text. Encryption builds the key afresh on each
 * call by XORing two byte tables, uses the same bytes as the vector, and Base64-encodes the cipher
 * output. Decryption reverses both steps. Every failure yields an empty string, so callers get no
 * PIN rather than an error.
 */
#include "provider/stored_pin.h"

#include <algorithm>
#include <vector>

#include "common/trace_log.h"
#include "provider/aes_encrypter.h"
#include "provider/base64.h"

namespace {

// The key is assembled at run time from two halves so that it never appears
// as one constant in the binary. Changing either half makes every stored PIN
// unreadable.
AESEncrypter::Key StoredPinKey() {
  static constexpr unsigned char kMask[AESEncrypter::kKeySize] = {
      0x5a, 0x17, 0xc3, 0x8e, 0x21, 0x9b, 0x64, 0xf0, 0x3d, 0xa8, 0x72, 0x0e, 0xb5, 0x46, 0xd9, 0x1c};
  static constexpr unsigned char kBody[AESEncrypter::kKeySize] = {
      0x0e, 0x72, 0xb0, 0xfb, 0x5b, 0xfe, 0x0a, 0x91, 0x4f, 0xc1, 0x08, 0x6b, 0xc6, 0x22, 0xaa, 0x7d};
  AESEncrypter::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = kMask[i] ^ kBody[i];
  return key;
}

}  // namespace

std::string EncryptStoredPIN(const std::string& pin) {
  const AESEncrypter::Key key = StoredPinKey();
  AESEncrypter::Iv iv{};
  // The vector copies the key bytes; DecryptStoredPIN builds the same vector, and without it the
  // first block would not decrypt to the PIN.
  std::copy(key.begin(), key.end(), iv.begin());
  AESEncrypter cipher;
  cipher.SetEncryptionKey(key, iv);
  // CipherLength sizes the buffer for the padded output; only the first `length` bytes are
  // encoded.
  std::vector<unsigned char> encrypted(AESEncrypter::CipherLength(pin.size()));
  std::size_t length = 0;
  if (!cipher.Encrypt(pin, encrypted, &length)) {
    TraceStream(ERROR) << "EncryptStoredPIN(): encryption failed" << std::endl;
    return {};
  }
  return Base64Encode(encrypted.data(), length);
}

std::string DecryptStoredPIN(const std::string& stored) {
  std::vector<unsigned char> encrypted;
  // Empty text, text that is not valid Base64, or text that decodes to no bytes gives an empty PIN
  // without any trace.
  if (stored.empty() || !Base64Decode(stored, &encrypted) || encrypted.empty()) return {};
  const AESEncrypter::Key key = StoredPinKey();
  AESEncrypter::Iv iv{};
  std::copy(key.begin(), key.end(), iv.begin());
  AESEncrypter cipher;
  cipher.SetDecryptionKey(key);
  // The buffer is one byte longer than the ciphertext, and the result is cut at `length` rather
  // than at a terminator.
  std::vector<char> plain(encrypted.size() + 1);
  std::size_t length = 0;
  if (!cipher.Decrypt(encrypted, iv, plain, &length)) {
    TraceStream(WARNING) << "DecryptStoredPIN(): the stored PIN cannot be decrypted" << std::endl;
    return {};
  }
  return std::string(plain.data(), length);
}
