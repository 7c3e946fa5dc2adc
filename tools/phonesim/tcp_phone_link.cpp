/*
 * Serves the provider over TCP on one thread: Listen binds the socket, Start runs Serve, and Serve
 * either accepts a connection when no client is connected or polls the client for bytes to hand to
 * PhoneSimulator::Received. m_client is the one descriptor other threads touch; Send and
 * CloseClient take m_clientMutex for it. Drop requests and the reading switch pass through atomics
 * that Serve checks once per poll period.
 */
#include "tools/phonesim/tcp_phone_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace phonesim {

namespace {

// Every wait in Serve is bounded by this period, so a stop, a drop request or a change of the
// reading switch is noticed within about 100 ms.
constexpr int kPollMs = 100;

std::string PeerName(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

TcpPhoneLink::~TcpPhoneLink() {
  Stop();
  if (m_listener >= 0) {
    close(m_listener);
  }
}

bool TcpPhoneLink::Listen(const std::string& address, uint16_t port, std::string* error) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return false;
  }
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int yes = 1;
  // Lets a restarted simulator bind the same port while old connections on it still linger.
  setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  socklen_t length = sizeof(local);
  // Backlog 4: a provider connecting while another is served waits here, since Serve only accepts
  // when no client is connected.
  if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      listen(m_listener, 4) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    *error =
        std::string("cannot listen on ") + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(m_listener);
    m_listener = -1;
    return false;
  }
  // With port 0 the kernel chose the port; getsockname read it back, so port() gives the one
  // actually bound.
  m_port = ntohs(local.sin_port);
  return true;
}

bool TcpPhoneLink::Start(PhoneSimulator* simulator) {
  m_simulator = simulator;
  return m_thread.Start([this](const platform::StopSignal& stop) { Serve(stop); }) == 0;
}

void TcpPhoneLink::Stop() {
  // The body checks the signal every poll period, so it ends in time.
  m_thread.RequestStop();
  while (!m_thread.Join(platform::Thread::kDefaultStopTimeout)) {
  }
  CloseClient();
}

bool TcpPhoneLink::Send(const std::string& wire) {
  std::lock_guard lock(m_clientMutex);
  if (m_client < 0) {
    return false;
  }
  std::size_t sent = 0;
  while (sent < wire.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a zero
    // or negative result ends the send with false.
    const ssize_t n = send(m_client, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void TcpPhoneLink::DropConnection() {
  m_dropRequested = true;
}

void TcpPhoneLink::CloseClient() {
  std::lock_guard lock(m_clientMutex);
  if (m_client >= 0) {
    shutdown(m_client, SHUT_RDWR);
    close(m_client);
    m_client = -1;
  }
}

void TcpPhoneLink::Serve(const platform::StopSignal& stop) {
  char buffer[2048];
  while (!stop.Raised()) {
    int client = -1;
    {
      std::lock_guard lock(m_clientMutex);
      // A copy under the lock is enough: only this thread, and Stop after joining it, close the
      // client, so the descriptor stays valid below.
      client = m_client;
    }
    if (client < 0) {
      pollfd listening{m_listener, POLLIN, 0};
      if (poll(&listening, 1, kPollMs) <= 0) {
        continue;
      }
      sockaddr_in peer{};
      socklen_t length = sizeof(peer);
      const int accepted = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (accepted < 0) {
        continue;
      }
      // Answers go out at once, as a phone's do.
      const int noDelay = 1;
      setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
      {
        std::lock_guard lock(m_clientMutex);
        m_client = accepted;
      }
      // Clears a drop asked for while no provider was connected, so it does not cut the new
      // connection.
      m_dropRequested = false;
      m_simulator->Connected(PeerName(peer));
      continue;
    }
    // exchange consumes the request, so one DropConnection closes one connection.
    if (m_dropRequested.exchange(false)) {
      CloseClient();
      m_simulator->Disconnected();
      continue;
    }
    // While paused nothing is read, so the provider's data stays in the socket buffers.
    if (!m_reading) {
      stop.WaitFor(std::chrono::milliseconds(kPollMs));
      continue;
    }
    pollfd reading{client, POLLIN, 0};
    if (poll(&reading, 1, kPollMs) <= 0) {
      continue;
    }
    const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
    // Zero means the provider closed its end and a negative result is a read error; both end the
    // connection and let the next pass accept a new one.
    if (n <= 0) {
      CloseClient();
      m_simulator->Disconnected();
      continue;
    }
    m_simulator->Received(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace phonesim
