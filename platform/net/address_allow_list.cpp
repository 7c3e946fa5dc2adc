/*
 * Turns allow-list text into CIDR networks and matches peer addresses against them. Parse splits
 * the text at separators and reads each entry through ParseNetwork and ParseAddress. Allows parses
 * the host with the same ParseAddress, so a mapped IPv4 peer is compared against IPv4 entries.
 */
#include "platform/net/address_allow_list.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace platform {

namespace {

// Parses a numeric address of either family into `bytes`; false when it is
// neither. A mapped IPv4 address comes back as IPv4.
bool ParseAddress(std::string_view text, std::array<uint8_t, 16>* bytes, bool* v6) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string host(text);
  bytes->fill(0);
  if (inet_pton(AF_INET, host.c_str(), bytes->data()) == 1) {
    *v6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), bytes->data()) != 1) return false;
  static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes->data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    std::memmove(bytes->data(), bytes->data() + 12, 4);
    std::memset(bytes->data() + 4, 0, 12);
    *v6 = false;
    return true;
  }
  *v6 = true;
  return true;
}

bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool CAddressAllowList::ParseNetwork(std::string_view entry, Network* network) {
  const size_t slash = entry.find('/');
  if (!ParseAddress(entry.substr(0, slash), &network->bytes, &network->v6)) return false;
  const unsigned width = network->v6 ? 128 : 32;
  // Without a "/bits" part the prefix is the full width, so a bare address matches only itself.
  network->prefix = width;
  if (slash == std::string_view::npos) return true;
  const std::string_view bits = entry.substr(slash + 1);
  unsigned prefix = 0;
  const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || prefix > width) return false;
  network->prefix = prefix;
  return true;
}

bool CAddressAllowList::Parse(std::string_view text, std::string* bad) {
  std::vector<Network> networks;
  size_t position = 0;
  while (position < text.size()) {
    if (IsSeparator(text[position])) {
      ++position;
      continue;
    }
    size_t end = position;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view entry = text.substr(position, end - position);
    Network network;
    if (!ParseNetwork(entry, &network)) {
      if (bad != nullptr) *bad = std::string(entry);
      return false;
    }
    networks.push_back(network);
    position = end;
  }
  // The list is assigned only after every entry has parsed, so a failure leaves it unchanged.
  m_networks = std::move(networks);
  return true;
}

bool CAddressAllowList::Allows(std::string_view host) const {
  if (m_networks.empty()) return true;
  std::array<uint8_t, 16> bytes{};
  bool v6 = false;
  if (!ParseAddress(host, &bytes, &v6)) return false;
  for (const Network& network : m_networks) {
    if (network.v6 != v6) continue;
    const unsigned whole = network.prefix / 8;
    const unsigned rest = network.prefix % 8;
    if (std::memcmp(bytes.data(), network.bytes.data(), whole) != 0) continue;
    const uint8_t mask = static_cast<uint8_t>(0xff00u >> rest);
    if (rest != 0 && ((bytes[whole] ^ network.bytes[whole]) & mask) != 0) continue;
    return true;
  }
  return false;
}

}  // namespace platform
