/*
 * Hashes a PIN with SHA-256 through OpenSSL's one-shot EVP_Digest and checks typed PINs by
 * comparing lower-case hex strings.
 */
#include "provider_ui/pin_hash.h"

#include <openssl/evp.h>

#include <cstdio>

std::string PinHash(std::string_view pin) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest yields an empty string, which PinMatches never accepts.
  if (EVP_Digest(pin.data(), pin.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

bool PinMatches(std::string_view typed, std::string_view pinHash) {
  const std::string hash = PinHash(typed.substr(0, kMaxTypedPin));
  return !hash.empty() && hash == pinHash;
}
