/*
 * Encrypts and decrypts with AES-128-CBC through OpenSSL's EVP interface. A sender calls
 * GenerateSendingKey or SetEncryptionKey before Encrypt, which uses the stored key and IV. A
 * receiver calls GenerateReceivingKey with the peer's salt, or SetDecryptionKey, before Decrypt,
 * which takes the IV on each call. Both key generators go through DeriveKey, and every temporary
 * that holds key or plaintext bytes is wiped with OPENSSL_cleanse before it goes out of scope.
 */
#include "provider/aes_encrypter.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/trace_log.h"

namespace {

// Deleter that frees a context from EVP_CIPHER_CTX_new on every return path of Encrypt and
// Decrypt, including the early failures.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Overwrites the whole buffer with OPENSSL_cleanse, which the compiler does not drop the way it
// may drop a plain memset of a buffer that is about to die.
template <typename Bytes>
void Wipe(Bytes& bytes) {
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

AESEncrypter::AESEncrypter() = default;

// Only the two keys are wiped here; the IV and salt are left as they are.
AESEncrypter::~AESEncrypter() {
  Wipe(m_encryptionKey);
  Wipe(m_decryptionKey);
}

bool AESEncrypter::DeriveKey(std::string_view pin, std::span<const unsigned char> salt, Key* key) {
  // EVP_BytesToKey takes a salt of exactly 8 bytes or none.
  if (!salt.empty() && salt.size() != kSaltSize) {
    TraceStream(ERROR) << "AESEncrypter::DeriveKey(): salt has " << salt.size() << " bytes" << std::endl;
    return false;
  }
  Key derived{};
  Iv unusedIv{};
  // With MD5 and a count of 1, the 16-byte key is the first digest of the PIN bytes followed by
  // the salt. The IV that the function derives as well is discarded, because the sending IV comes
  // from RAND_bytes instead.
  const int length = EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), salt.empty() ? nullptr : salt.data(),
                                    reinterpret_cast<const unsigned char*>(pin.data()),
                                    static_cast<int>(pin.size()), 1, derived.data(), unusedIv.data());
  Wipe(unusedIv);
  // EVP_BytesToKey returns the key length on success (16 for AES-128) and 0 on failure, so any
  // value other than kKeySize counts as failure.
  if (length != static_cast<int>(kKeySize)) {
    Wipe(derived);
    TraceStream(ERROR) << "AESEncrypter::DeriveKey(): key derivation failed" << std::endl;
    return false;
  }
  *key = derived;
  Wipe(derived);
  return true;
}

bool AESEncrypter::GenerateSendingKey(std::string_view pin) {
  // Salt and IV are replaced before the derivation. If DeriveKey then fails, m_salt and m_iv
  // already hold the new values, while m_encryptionKey keeps its old key because DeriveKey writes
  // *key only on success.
  if (RAND_bytes(m_salt.data(), static_cast<int>(m_salt.size())) != 1 ||
      RAND_bytes(m_iv.data(), static_cast<int>(m_iv.size())) != 1) {
    TraceStream(ERROR) << "AESEncrypter::GenerateSendingKey(): no random bytes" << std::endl;
    return false;
  }
  return DeriveKey(pin, m_salt, &m_encryptionKey);
}

bool AESEncrypter::GenerateReceivingKey(std::string_view pin, std::span<const unsigned char> salt) {
  return DeriveKey(pin, salt, &m_decryptionKey);
}

void AESEncrypter::SetEncryptionKey(const Key& key, const Iv& iv) {
  m_encryptionKey = key;
  m_iv = iv;
}

void AESEncrypter::SetDecryptionKey(const Key& key) { m_decryptionKey = key; }

bool AESEncrypter::Encrypt(std::string_view plaintext, std::span<unsigned char> out, std::size_t* outLength) const {
  // For example, 20 plaintext bytes need CipherLength(20) = 32 bytes. Exactly 16 bytes also need
  // 32, because PKCS#7 then adds a whole padding block.
  if (CipherLength(plaintext.size()) > out.size()) {
    TraceStream(ERROR) << "AESEncrypter::Encrypt(): " << plaintext.size() << " bytes do not fit a buffer of "
                       << out.size() << std::endl;
    return false;
  }
  CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  // Each step runs only if the one before it succeeded. Final writes the padded last block after
  // the bytes that Update has already produced.
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, m_encryptionKey.data(), m_iv.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), out.data(), &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) {
    TraceStream(ERROR) << "AESEncrypter::Encrypt(): encryption failed" << std::endl;
    return false;
  }
  *outLength = static_cast<std::size_t>(written + finalWritten);
  return true;
}

bool AESEncrypter::Decrypt(std::span<const unsigned char> ciphertext, const Iv& iv, std::span<char> out,
                           std::size_t* outLength) const {
  // Padded CBC ciphertext is a positive multiple of 16 bytes, so any other length is refused
  // before OpenSSL sees it.
  if (ciphertext.empty() || ciphertext.size() % kBlockSize != 0) {
    TraceStream(ERROR) << "AESEncrypter::Decrypt(): ciphertext of " << ciphertext.size()
                       << " bytes is not whole blocks" << std::endl;
    return false;
  }
  // The plaintext is at most one byte shorter than the ciphertext; decrypting
  // into a scratch buffer keeps `out` safe whatever the padding turns out to be.
  std::vector<unsigned char> plain(ciphertext.size() + kBlockSize);
  CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  const bool ok =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, m_decryptionKey.data(), iv.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), plain.data(), &written, ciphertext.data(),
                        static_cast<int>(ciphertext.size())) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain.data() + written, &finalWritten) == 1;
  // On failure the length stays 0 and nothing is copied out.
  const std::size_t length = ok ? static_cast<std::size_t>(written + finalWritten) : 0;
  bool result = false;
  if (!ok) {
    TraceStream(ERROR) << "AESEncrypter::Decrypt(): decryption failed" << std::endl;
  } else if (length + 1 > out.size()) {
    TraceStream(ERROR) << "AESEncrypter::Decrypt(): plaintext of " << length << " bytes does not fit a buffer of "
                       << out.size() << std::endl;
  } else {
    std::copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length), out.begin());
    out[length] = '\0';
    *outLength = length;
    result = true;
  }
  // The scratch buffer is wiped on every path, including a failed padding check, where it may hold
  // partly decrypted bytes.
  OPENSSL_cleanse(plain.data(), plain.size());
  return result;
}
