/*
 * Stands in for SCO sockets with Unix SOCK_SEQPACKET sockets. Connect makes a socket pair and
 * keeps the phone's end for TakePhoneEnd. Listen binds an abstract name that PhoneOpens connects
 * to, queuing a peer name that Accept hands out in order. A configured create error makes Connect
 * and Listen return negative errno values.
 */
#include "sco_socket_stand_in.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un AbstractAddress(const std::string& name, socklen_t* size) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero from the value-initialisation, which puts the name in the abstract
  // namespace.
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // leading zero: abstract
  *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

}  // namespace

ScoSocketStandIn::ScoSocketStandIn()
    : m_name("zentavrix-sco-" + std::to_string(::getpid()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this))) {}

ScoSocketStandIn::~ScoSocketStandIn() {
  if (m_phoneEnd >= 0) ::close(m_phoneEnd);
}

int ScoSocketStandIn::Connect(const QString& local, const QString& remote) {
  m_lastConnect = local + QLatin1Char('>') + remote;
  if (m_createError) return -m_createError;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return -errno;
  // The unit's end is stored with the configured connect error for a single ConnectError query.
  m_pending[ends[0]] = m_connectError;
  if (m_phoneEnd >= 0) ::close(m_phoneEnd);
  m_phoneEnd = ends[1];
  if (m_connectError) {  // the radio gave up: nobody holds the phone's end
    ::close(m_phoneEnd);
    m_phoneEnd = -1;
  }
  return ends[0];
}

int ScoSocketStandIn::ConnectError(int fd) {
  const auto found = m_pending.find(fd);
  // Unknown or already-queried descriptors give EBADF, so each error is reported once.
  if (found == m_pending.end()) return EBADF;
  const int error = found->second;
  m_pending.erase(found);
  return error;
}

int ScoSocketStandIn::Listen(const QString& local) {
  m_lastListen = local;
  if (m_createError) return -m_createError;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  socklen_t size = 0;
  const sockaddr_un address = AbstractAddress(m_name, &size);
  // Like the kernel's, one listener per adapter: a second bind fails.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  m_peers.clear();
  return fd;
}

int ScoSocketStandIn::Accept(int listener, QString* peer) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -errno;
  *peer = m_peers.empty() ? QString() : m_peers.front();
  if (!m_peers.empty()) m_peers.pop_front();
  return fd;
}

int ScoSocketStandIn::TakePhoneEnd() {
  const int fd = m_phoneEnd;
  m_phoneEnd = -1;
  return fd;
}

int ScoSocketStandIn::PhoneOpens(const QString& peer) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t size = 0;
  const sockaddr_un address = AbstractAddress(m_name, &size);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    ::close(fd);
    return -1;
  }
  m_peers.push_back(peer);
  return fd;
}

bool PeerClosed(int fd) {
  char packet[256];
  for (;;) {
    const ssize_t got = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    // Pending packets are drained; EOF or a hard error counts as closed, while EAGAIN or EINTR
    // means the peer is still open.
    if (got > 0) continue;
    return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }
}
