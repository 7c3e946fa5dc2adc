#pragma once

#include <cstdint>

namespace testsupport {

// A TCP port on 127.0.0.1 that refuses every connection: a socket bound to
// a port the kernel chose and never listening. While it lives no other
// process (another test running beside this one) can take the port, which
// a port merely closed again would allow.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // 0 when no port could be bound.
  uint16_t port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

}  // namespace testsupport
