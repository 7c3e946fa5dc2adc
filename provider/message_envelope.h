#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "provider/aes_encrypter.h"

// The "ENCRYPTEDMESSAGE" envelope around a phone message: the content
// encrypted under a key derived from the PIN with a fresh salt and IV, all
// three in Base64. Both ends of the link (the provider and the phone
// simulator) seal and open with these.
namespace phone {

// Bounds of the cipher buffers: the ciphertext of a sealed message and the
// plaintext (with its terminating NUL) of an opened one. Longer content is
// refused, never cut.
inline constexpr std::size_t kCipherBufferSize = 2048;
inline constexpr std::size_t kPlainBufferSize = 1024;

// The serialised envelope for `content`, with a fresh salt, IV and key from
// `pin`; nullopt when the content is too long for the cipher buffer or the
// library fails. The caller serialises uses of `cipher`.
std::optional<std::string> SealMessage(AESEncrypter& cipher, std::string_view pin, std::string_view content);

// The content of an envelope given its three members; nullopt (traced
// "Decrypt Message failed") when they do not decode, the key from `pin` and
// the salt does not fit, or the content exceeds the plaintext buffer.
std::optional<std::string> OpenEnvelope(AESEncrypter& cipher, std::string_view pin, std::string_view data,
                                        std::string_view iv, std::string_view salt);

}  // namespace phone
