/*
 * Wraps content in an encrypted envelope and opens one again, with keys derived from the line's
 * PIN. Sealing derives a sending key, encrypts, and serialises a PhoneMessage of type
 * kEncryptedMessage with base64 data, IV and salt. Opening decodes those three fields, derives a
 * receiving key from the PIN and salt, and decrypts. Any failure gives nullopt.
 */
#include "provider/message_envelope.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/trace_log.h"
#include "provider/base64.h"
#include "provider/phone_message.h"

namespace phone {

std::optional<std::string> SealMessage(AESEncrypter& cipher, std::string_view pin, std::string_view content) {
  if (!cipher.GenerateSendingKey(pin)) {
    return std::nullopt;
  }
  // Encrypt fills the fixed buffer and reports the used length, which is the only part encoded.
  std::array<unsigned char, kCipherBufferSize> encrypted{};
  std::size_t length = 0;
  if (!cipher.Encrypt(content, encrypted, &length)) {
    return std::nullopt;
  }
  PhoneMessage envelope(kEncryptedMessage);
  envelope.Set(kEncryptedData, Base64Encode(encrypted.data(), length));
  // The IV and salt are read after Encrypt, so the envelope carries those that went with this
  // content.
  envelope.Set(kIv, Base64Encode(cipher.iv().data(), cipher.iv().size()));
  envelope.Set(kSalt, Base64Encode(cipher.salt().data(), cipher.salt().size()));
  return envelope.Serialize();
}

std::optional<std::string> OpenEnvelope(AESEncrypter& cipher, std::string_view pin, std::string_view data,
                                        std::string_view iv, std::string_view salt) {
  TraceStream(DEBUG) << "IV: " << iv << std::endl;
  TraceStream(DEBUG) << "SALT: " << salt << std::endl;
  std::vector<unsigned char> encrypted;
  std::vector<unsigned char> ivBytes;
  std::vector<unsigned char> saltBytes;
  // The IV must decode to exactly kIvSize bytes, which makes the copy into the fixed Iv array
  // below fit.
  const bool decoded = Base64Decode(data, &encrypted) && Base64Decode(iv, &ivBytes) &&
                       ivBytes.size() == AESEncrypter::kIvSize;
  // A salt that does not decode derives a key without salt, which then
  // fails to decrypt like any wrong key.
  if (!Base64Decode(salt, &saltBytes) || saltBytes.size() != AESEncrypter::kSaltSize) {
    saltBytes.clear();
  }
  TraceStream(DEBUG) << "Generating key" << std::endl;
  std::array<char, kPlainBufferSize> plain{};
  std::size_t length = 0;
  bool ok = false;
  // A data or IV field that does not decode skips key derivation, and a failed derivation skips
  // decryption; both end in the single error trace below.
  if (decoded && cipher.GenerateReceivingKey(pin, saltBytes)) {
    TraceStream(DEBUG) << "Decrypting message" << std::endl;
    AESEncrypter::Iv ivArray{};
    std::copy(ivBytes.begin(), ivBytes.end(), ivArray.begin());
    ok = cipher.Decrypt(encrypted, ivArray, plain, &length);
  }
  if (!ok) {
    TraceStream(ERROR) << "Decrypt Message failed" << std::endl;
    return std::nullopt;
  }
  // Only the decrypted length is taken from the buffer.
  std::string content(plain.data(), length);
  TraceStream(DEBUG) << "DecryptedMessage: " << content << std::endl;
  return content;
}

}  // namespace phone
