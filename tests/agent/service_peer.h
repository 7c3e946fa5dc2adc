#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/loopback.h"

// The service side of the line-sharing protocol, as a test speaks it: XML
// texts built and read here from the message format alone (root
// SerializableClass with Type, one Member element per field, each message
// ending with "</SerializableClass>\n"). One listening socket; one accepted
// client at a time.
namespace agenttest {

using Members = std::map<std::string, std::string>;

// One message with the given class and members (in name order).
std::string Message(const std::string& className, const Members& members);
// A call state message; `members` add to or override CallID and state.
std::string StateMessage(const std::string& callID, const std::string& state, Members members = {});
std::string ResultMessage(int requestID, const std::string& callID, unsigned error);
// The text of member `name` of a message, nullopt when absent.
std::optional<std::string> Member(const std::string& message, const std::string& name);

// One accepted client connection.
class PeerConnection {
 public:
  PeerConnection() = default;
  explicit PeerConnection(int fd) : m_fd(fd) {}
  ~PeerConnection() { Drop(); }
  PeerConnection(PeerConnection&& other) noexcept : m_fd(other.m_fd), m_pending(std::move(other.m_pending)) {
    other.m_fd = -1;
  }
  PeerConnection& operator=(PeerConnection&& other) noexcept;

  bool IsOpen() const { return m_fd >= 0; }
  bool Send(const std::string& bytes);
  // The next whole message from the client; empty when none came in time
  // or the client closed.
  std::string NextMessage(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Closes the connection (with a reset when `reset`).
  void Drop(bool reset = false);

 private:
  int m_fd = -1;
  std::string m_pending;
};

// The listening service with its current client.
class ServicePeer {
 public:
  std::string port() const { return std::to_string(m_port); }
  // Stops listening: connection attempts are refused from now on.
  void StopListening() { m_listener.reset(); }
  // Accepts a client as the current one; false when none came in time.
  bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Accepts a client apart from the current one.
  PeerConnection AcceptConnection(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Send(const std::string& bytes) { return m_client.Send(bytes); }
  std::string NextMessage(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return m_client.NextMessage(timeout);
  }
  void Drop(bool reset = false) { m_client.Drop(reset); }

 private:
  std::unique_ptr<nettest::RawListener> m_listener = std::make_unique<nettest::RawListener>();
  uint16_t m_port = m_listener->port();
  PeerConnection m_client;
};

}  // namespace agenttest
