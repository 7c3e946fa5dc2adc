#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../platform/net/loopback.h"
#include "tls_wire_session.h"

// A client of the line-sharing protocol written from its wire format alone:
// every message is an XML document whose root <SerializableClass Type="...">
// holds one <Member Name="...">value</Member> per field and ends with the
// root's closing tag. It knows nothing of the service's record classes.
namespace wiretest {

using namespace std::chrono_literals;

// One received message: the root's Type, its top-level members and the text.
struct WireMessage {
  std::string type;
  std::map<std::string, std::string> members;
  std::string text;

  std::string operator[](const std::string& name) const {
    auto found = members.find(name);
    return found == members.end() ? std::string() : found->second;
  }
};

// The text of a message of class `type` with `members` in the given order.
std::string WireRecord(const std::string& type, const std::vector<std::pair<std::string, std::string>>& members);

// Reads a message text as a client would (the members directly below the root).
WireMessage ParseWireMessage(const std::string& text);

class XmlWireClient {
 public:
  XmlWireClient() = default;
  explicit XmlWireClient(uint16_t port) { Connect(port); }

  // `source`: the local address to connect from (empty: any).
  bool Connect(uint16_t port, const std::string& source = "");
  // Runs TLS on the connection from now on; false when the handshake did
  // not complete on this side.
  bool StartTls(const TlsIdentity& identity, const std::string& serverName = "localhost");
  bool Send(const std::string& text) { return m_tls ? m_tls->Write(text) : m_socket.SendAll(text); }
  bool Send(const std::string& type, const std::vector<std::pair<std::string, std::string>>& members) {
    return Send(WireRecord(type, members));
  }

  // The next message, or none when nothing complete arrived in time or the
  // connection closed.
  std::optional<WireMessage> Next(std::chrono::milliseconds timeout = 10s);

  // Takes messages until one satisfies `match`; the others are passed over.
  std::optional<WireMessage> WaitFor(const std::function<bool(const WireMessage&)>& match,
                                     std::chrono::milliseconds timeout = 10s);

  // True when the service closed the connection in time (what was still
  // arriving is discarded).
  bool WaitClosed(std::chrono::milliseconds timeout = 10s);

  nettest::RawClient& socket() { return m_socket; }

 private:
  nettest::RawClient m_socket;
  std::unique_ptr<TlsWireSession> m_tls;  // set once TLS was started
  std::string m_pending;  // received, not yet a whole message
  bool m_closed = false;
};

// Predicates for WaitFor.
std::function<bool(const WireMessage&)> OfType(const std::string& type);
std::function<bool(const WireMessage&)> OfType(const std::string& type, const std::string& member,
                                               const std::string& value);

}  // namespace wiretest
