/*
 * Loads the key, IV and UDP port of the discovery datagrams from the provider config key, laying
 * each stored value over its built-in default. These settings seal announcements as Base64
 * ciphertext and open received datagrams. A fresh AESEncrypter is made per call, so the functions
 * keep no state between calls.
 */
#include "provider_ui/discovery_cipher.h"

#include <cstddef>
#include <vector>

#include "common/config_store.h"
#include "common/trace_log.h"
#include "provider/base64.h"
#include "provider/line_configuration.h"

namespace {

// What the phone application is built with.
constexpr AESEncrypter::Key kBuiltInKey = {0x5a, 0x3f, 0x9c, 0x1e, 0x7b, 0x24, 0xd8, 0x06,
                                           0x6e, 0x91, 0xc4, 0xa2, 0xf0, 0x3b, 0x8d, 0x57};
constexpr AESEncrypter::Iv kBuiltInIv = {0xb1, 0xe4, 0x6c, 0x0f, 0x92, 0xd7, 0x38, 0x5a,
                                         0x4c, 0x1e, 0x0b, 0x7f, 0x6a, 0x29, 0xd3, 0xe8};

// The value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 16 bytes from 32 hexadecimal digits; false for anything else.
bool ParseHex16(const std::string& text, std::array<unsigned char, 16>* bytes) {
  if (text.size() != 32) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*bytes)[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

void LoadBytes(const char* name, std::array<unsigned char, 16>* bytes) {
  const std::string text = readConfigString(ProviderKeyPath(), name, "");
  // A missing or empty value leaves the default without a warning; only a value that is present
  // but malformed is traced.
  if (text.empty()) return;
  std::array<unsigned char, 16> parsed{};
  if (ParseHex16(text, &parsed)) {
    *bytes = parsed;
  } else {
    TraceStream(WARNING) << "LoadDiscoverySettings(): " << name << " is not 32 hex digits, using the default"
                         << std::endl;
  }
}

}  // namespace

DiscoverySettings DefaultDiscoverySettings() {
  DiscoverySettings settings;
  settings.key = kBuiltInKey;
  settings.iv = kBuiltInIv;
  return settings;
}

DiscoverySettings LoadDiscoverySettings() {
  DiscoverySettings settings = DefaultDiscoverySettings();
  LoadBytes("DiscoveryKey", &settings.key);
  LoadBytes("DiscoveryIV", &settings.iv);
  const uint32_t port = readConfigDWORD(ProviderKeyPath(), "DiscoveryPort", DiscoverySettings::kDefaultPort);
  // 0 and values above 65535 are rejected rather than cut down to uint16_t, which would turn 70000
  // into 4464.
  if (port >= 1 && port <= 65535) {
    settings.port = static_cast<uint16_t>(port);
  } else {
    TraceStream(WARNING) << "LoadDiscoverySettings(): DiscoveryPort " << port << " is no port, using "
                         << DiscoverySettings::kDefaultPort << std::endl;
  }
  return settings;
}

std::string SealAnnouncement(std::string_view announcement, const DiscoverySettings& settings) {
  AESEncrypter cipher;
  cipher.SetEncryptionKey(settings.key, settings.iv);
  // The buffer is sized by CipherLength for the padded output; length receives the bytes actually
  // written, and only those are Base64-encoded.
  std::vector<unsigned char> sealed(AESEncrypter::CipherLength(announcement.size()));
  std::size_t length = 0;
  if (!cipher.Encrypt(announcement, sealed, &length)) return {};
  return Base64Encode(sealed.data(), length);
}

std::optional<std::string> OpenDatagram(std::string_view datagram, const DiscoverySettings& settings) {
  std::vector<unsigned char> sealed;
  // Empty input, or a length that is not a multiple of the block size, cannot be CBC ciphertext,
  // so it is refused before decrypting.
  if (!Base64Decode(datagram, &sealed) || sealed.empty() || sealed.size() % AESEncrypter::kBlockSize != 0) {
    return std::nullopt;
  }
  AESEncrypter cipher;
  cipher.SetDecryptionKey(settings.key);
  std::vector<char> plain(sealed.size() + 1);
  std::size_t length = 0;
  if (!cipher.Decrypt(sealed, settings.iv, plain, &length)) return std::nullopt;
  std::string text(plain.data(), length);
  // The plaintext ends at its first NUL, as the phone's text does.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}
