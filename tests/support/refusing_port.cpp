/*
 * Binds a loopback TCP socket to a kernel-chosen port and never listens, so that port refuses
 * connections for as long as the socket stays open.
 */
#include "support/refusing_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

RefusingPort::RefusingPort() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed sin_port asks the kernel for any free port, and getsockname reads back which one it
  // chose. On failure the socket stays open until the destructor and m_port stays 0.
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace testsupport
