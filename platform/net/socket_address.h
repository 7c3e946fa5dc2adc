#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An IPv4 endpoint as the socket facility reports it: the numeric host
// address ("127.0.0.1") and the port. Empty host and port 0 when unknown
// (the socket was already gone when it was asked).
struct SocketAddress {
  std::string host;
  uint16_t port = 0;

  // "host:port", the form the traces show.
  std::string ToString() const { return host + ":" + std::to_string(port); }
};

// Identifies one accepted connection of a CSocketServer for as long as the
// server runs; never reused within one listening period.
using ConnectionId = uint64_t;

}  // namespace platform
