#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The client networks a server admits, as CIDR blocks of IPv4 or IPv6
// ("10.1.0.0/16", "fd00::/8"; a bare address is one host). An empty list
// admits everyone. Immutable once parsed; safe to read from any thread.
class CAddressAllowList {
 public:
  CAddressAllowList() = default;

  // Reads entries separated by commas, semicolons or white space. Returns
  // false and names the first entry that is not a network in `*bad` (when
  // given); the list is then left as it was, so a typing error never
  // widens who may connect.
  bool Parse(std::string_view text, std::string* bad = nullptr);

  bool Empty() const { return m_networks.empty(); }

  // True when the numeric host text (as the socket facility reports peers)
  // lies in one of the networks, or the list is empty. An IPv4 address
  // mapped into IPv6 ("::ffff:10.0.0.1") is taken as the IPv4 address. A
  // text that is no address is refused.
  bool Allows(std::string_view host) const;

 private:
  struct Network {
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
    bool v6 = false;
    unsigned prefix = 0;  // leading bits that must match
  };

  // Reads one entry; false when it is not a network.
  static bool ParseNetwork(std::string_view entry, Network* network);

  std::vector<Network> m_networks;
};

}  // namespace platform
