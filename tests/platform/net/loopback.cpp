/*
 * Implements socket helpers for tests over 127.0.0.1. The client connects, optionally from a
 * chosen source address, sends everything, reads against a deadline and closes either orderly or
 * with a reset. The listener takes a kernel-chosen port and accepts only when asked, and a
 * separate call raises the open-file limit. Each timed read or accept first polls with the time
 * left, so it does not block past its deadline.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace nettest {

namespace {

// Builds a loopback IPv4 address; port 0 lets bind pick a free port.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  // True only when poll reports the descriptor ready; a time-out (0) and an error (-1) both give
  // false.
  return poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(uint16_t port) { return ConnectFrom("", port); }

bool RawClient::ConnectFrom(const std::string& source, uint16_t port) {
  // Any earlier connection is closed first, so one client object can reconnect.
  Close();
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to source before connect fixes the local address the server sees, such as 127.0.0.2.
    // A bad address or a failed bind closes the socket and fails.
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      Close();
      return false;
    }
  }
  const sockaddr_in address = Loopback(port);
  if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  return true;
}

bool RawClient::SendAll(const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    // Interrupted calls retry; a zero or error result ends the send as failed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string RawClient::Receive(size_t length, std::chrono::milliseconds timeout) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[65536];
  while (data.size() < length) {
    // The time left is recomputed each round, so several partial reads share one overall deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(m_fd, left)) break;
    // Reads at most what is still missing, so bytes beyond length stay in the socket.
    const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, length - data.size()), 0);
    // Peer close (0) or an error ends the loop, returning whatever arrived so far.
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

bool RawClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(m_fd, left)) return false;
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    // Data arriving meanwhile is discarded; only end of stream or an error counts as closed.
    if (n <= 0) return true;
  }
}

void RawClient::Reset() {
  if (m_fd < 0) return;
  linger option{1, 0};
  // A linger time of zero makes the following close drop unsent data and send a reset instead of
  // an orderly shutdown.
  setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  Close();
}

void RawClient::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

RawListener::RawListener(int backlog) {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  // Port 0 lets the kernel choose; getsockname below reads the chosen port back into address.
  bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  listen(m_fd, backlog);
  socklen_t size = sizeof address;
  getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
  m_port = ntohs(address.sin_port);
}

RawListener::~RawListener() { close(m_fd); }

int RawListener::Accept(std::chrono::milliseconds timeout) {
  if (!WaitReadable(m_fd, timeout)) return -1;
  // accept4 runs only once poll reports a pending connection, so it does not block; the accepted
  // socket is close-on-exec.
  return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

size_t RaiseOpenFileLimit(size_t wanted) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    // The soft limit may rise only to the hard limit; the second getrlimit reports the limit that
    // actually took effect.
    limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

}  // namespace nettest
