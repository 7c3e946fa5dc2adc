/*
 * Plays the service end of a console connection in tests. It accepts one connection from its
 * listener, reads messages delimited by the closing tag of the serialized root record, and sends
 * raw bytes back. Bytes received past one message stay buffered for the next read and are dropped
 * on a new accept. Free helpers build a server configuration message with numbered lines and pull
 * a member's text out of a message by plain string search.
 */
#include "tests/console/service_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace consoletest {

namespace {

constexpr const char* kEndTag = "</SerializableClass>";

}  // namespace

ServicePeer::~ServicePeer() {
  CloseConnection();
}

// Any earlier connection and its buffered bytes are dropped before waiting for a new one.
bool ServicePeer::Accept(std::chrono::milliseconds timeout) {
  CloseConnection();
  m_pending.clear();
  m_fd = m_listener.Accept(timeout);
  return m_fd >= 0;
}

// Returns the first complete message already buffered. Otherwise it polls for the time left and
// appends what arrives, and returns an empty string on timeout, close, error or no connection.
std::string ServicePeer::ReadMessage(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (m_fd >= 0) {
    if (std::size_t end = m_pending.find(kEndTag); end != std::string::npos) {
      end += std::string(kEndTag).size();
      std::string message = m_pending.substr(0, end);
      m_pending.erase(0, end);
      return message;
    }
    // The deadline is shared across reads, so a message arriving in several pieces must finish
    // within the one timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{m_fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      return "";
    }
    char buffer[4096];
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return "";
    }
    m_pending.append(buffer, static_cast<std::size_t>(got));
  }
  return "";
}

bool ServicePeer::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (m_fd >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed socket fail with an error instead of raising SIGPIPE.
    // The loop resends whatever part of the data a partial send left.
    const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return sent == bytes.size();
}

void ServicePeer::CloseConnection() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}

std::string ConfigurationText(int lines) {
  std::string text =
      "<SerializableClass Type=\"CServerConfiguration\">\n"
      "    <Member Name=\"DefaultAddressName\">Line 1</Member>\n"
      "    <Collection Name=\"TAPIAddresses\">\n";
  for (int i = 1; i <= lines; ++i) {
    text += "        <Class Type=\"CAddressSettings\">\n"
            "            <Member Name=\"AddressCurrentlyInstalled\">true</Member>\n"
            "            <Member Name=\"AddressName\">Line " +
            std::to_string(i) +
            "</Member>\n"
            "            <Member Name=\"LineOpen\">" +
            std::string(i == 1 ? "true" : "false") +
            "</Member>\n"
            "            <Member Name=\"TAPIAddressIDInfo\">" +
            std::to_string(i) +
            "</Member>\n"
            "        </Class>\n";
  }
  text += "    </Collection>\n</SerializableClass>\n";
  return text;
}

// Text of the first member with this name. A missing member and an empty value both give an empty
// string.
std::string MemberValue(const std::string& message, const std::string& name) {
  const std::string open = "<Member Name=\"" + name + "\">";
  const std::size_t start = message.find(open);
  if (start == std::string::npos) {
    return "";
  }
  const std::size_t valueStart = start + open.size();
  const std::size_t end = message.find("</Member>", valueStart);
  return end == std::string::npos ? "" : message.substr(valueStart, end - valueStart);
}

// Searches from the line's AddressName member up to the next pair of closing Class tags, or to the
// end of the message when there is none.
std::string LineMemberValue(const std::string& message, const std::string& line, const std::string& name) {
  const std::size_t start = message.find("<Member Name=\"AddressName\">" + line + "</Member>");
  if (start == std::string::npos) {
    return "";
  }
  const std::size_t end = message.find("</Class>\n        </Class>", start);
  return MemberValue(message.substr(start, end == std::string::npos ? std::string::npos : end - start), name);
}

}  // namespace consoletest
