/*
 * Builds and reads the XML messages of the line-sharing protocol with plain string searches, and
 * carries them over raw sockets for a test that plays the service. ServicePeer passes each
 * accepted socket to a PeerConnection, which owns one descriptor and a buffer of bytes received
 * but not yet handed out. NextMessage cuts whole messages from that buffer at each closing tag, so
 * bytes of a following message wait there for the next call. Moving a connection carries its
 * buffer along and leaves the source closed.
 */
#include "service_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace agenttest {

namespace {
// The trailing newline is not part of the marker, so it stays in the buffer and leads the next
// message returned.
constexpr std::string_view kEnd = "</SerializableClass>";
}

std::string Message(const std::string& className, const Members& members) {
  std::string text = "<SerializableClass Type=\"" + className + "\">\n";
  for (const auto& [name, value] : members) text += "    <Member Name=\"" + name + "\">" + value + "</Member>\n";
  return text + "</SerializableClass>\n";
}

std::string StateMessage(const std::string& callID, const std::string& state, Members members) {
  // emplace leaves a key the caller already put in members untouched, so a given CallID or
  // LineCallState wins over the arguments.
  members.emplace("CallID", callID);
  members.emplace("LineCallState", state);
  return Message("CCallStateInfo", members);
}

std::string ResultMessage(int requestID, const std::string& callID, unsigned error) {
  return Message("CCallActionResultInfo", {{"RequestID", std::to_string(requestID)},
                                           {"CallID", callID},
                                           {"Error", std::to_string(static_cast<std::int32_t>(error))},
                                           {"CallActionResult", "1"}});
}

std::optional<std::string> Member(const std::string& message, const std::string& name) {
  const std::string open = "<Member Name=\"" + name + "\">";
  const std::size_t start = message.find(open);
  if (start == std::string::npos) {
    // An empty member is written as one self-closing element.
    if (message.find("<Member Name=\"" + name + "\"/>") != std::string::npos) return std::string();
    return std::nullopt;
  }
  const std::size_t from = start + open.size();
  // Only the first member with that name is read; without a closing tag, find yields npos and
  // substr takes the rest of the message.
  return message.substr(from, message.find("</Member>", from) - from);
}

bool ServicePeer::Accept(std::chrono::milliseconds timeout) {
  m_client = AcceptConnection(timeout);
  return m_client.IsOpen();
}

PeerConnection ServicePeer::AcceptConnection(std::chrono::milliseconds timeout) {
  // After StopListening there is no listener, and the result is a closed connection.
  return PeerConnection(m_listener ? m_listener->Accept(timeout) : -1);
}

PeerConnection& PeerConnection::operator=(PeerConnection&& other) noexcept {
  // Without this guard, Drop would close the very descriptor about to be taken over.
  if (this != &other) {
    Drop();
    m_fd = other.m_fd;
    m_pending = std::move(other.m_pending);
    other.m_fd = -1;
  }
  return *this;
}

bool PeerConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (m_fd >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error result instead of a SIGPIPE; short
    // sends loop until all bytes are out.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  // A connection that was never open reports false even for empty input.
  return m_fd >= 0;
}

std::string PeerConnection::NextMessage(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_fd >= 0) {
    // The buffer is checked before any wait, so a message already received returns without
    // touching the socket.
    const std::size_t end = m_pending.find(kEnd);
    if (end != std::string::npos) {
      std::string message = m_pending.substr(0, end + kEnd.size());
      m_pending.erase(0, end + kEnd.size());
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{m_fd, POLLIN, 0};
    // On timeout or poll error the buffered bytes are kept for a later call.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // Zero means the client closed; the partial message stays buffered.
    if (n <= 0) return {};
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

void PeerConnection::Drop(bool reset) {
  if (m_fd < 0) return;
  if (reset) {
    // Linger on with a zero timeout makes close send a reset rather than an orderly shutdown.
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(m_fd);
  m_fd = -1;
  m_pending.clear();
}

}  // namespace agenttest
