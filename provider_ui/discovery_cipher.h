#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "provider/aes_encrypter.h"

// The sealing of the phone's discovery datagrams: Base64 of the AES-128-CBC
// ciphertext (PKCS#7 padding) of the announcement under a key and vector
// that the phone application shares. They are settings of the provider key,
// "DiscoveryKey" and "DiscoveryIV" (32 hexadecimal digits each), with the
// values the phone application is built with as defaults; the port the
// search listens on is "DiscoveryPort" (default 17394).
struct DiscoverySettings {
  static constexpr uint16_t kDefaultPort = 17394;

  AESEncrypter::Key key{};
  AESEncrypter::Iv iv{};
  uint16_t port = kDefaultPort;
};

// The built-in key and vector and the default port.
DiscoverySettings DefaultDiscoverySettings();

// The settings of the provider key; a value that is not 32 hexadecimal
// digits (or a port outside 1 to 65535) is traced and replaced by its default.
DiscoverySettings LoadDiscoverySettings();

// The announcement sealed in a datagram; empty when the cipher fails.
std::string SealAnnouncement(std::string_view announcement, const DiscoverySettings& settings);

// The plaintext of a datagram up to its first NUL byte; nullopt when it is
// not Base64 of whole cipher blocks or does not decrypt (a wrong padding).
std::optional<std::string> OpenDatagram(std::string_view datagram, const DiscoverySettings& settings);
