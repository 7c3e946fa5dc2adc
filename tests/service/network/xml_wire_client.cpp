/*
 * Speaks the XML wire protocol from the client side, over a plain socket or, after StartTls,
 * through a TlsWireSession. WireRecord builds message text and ParseWireMessage reads back the
 * root type and its top-level members. Next keeps received bytes in m_pending and cuts a message
 * off at each closing root tag, so one read may yield several messages and one message may span
 * several reads. WaitFor filters what Next returns, and WaitClosed drains the connection without
 * parsing. Connect resets the buffer, the closed flag and any TLS session, so one client can be
 * connected again.
 */
#include "xml_wire_client.h"

#include <poll.h>
#include <sys/socket.h>


namespace wiretest {

namespace {

constexpr const char* kEndTag = "</SerializableClass>";

// Apostrophes are left as they are, though Unescape also accepts &apos;.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
std::string Unescape(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : kEntities) {
    // Resuming one past the replaced spot keeps a produced "&" from being matched again:
    // "&amp;amp;" becomes "&amp;".
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::char_traits<char>::length(entity), plain);
    }
  }
  return text;
}

}  // namespace

std::string WireRecord(const std::string& type, const std::vector<std::pair<std::string, std::string>>& members) {
  // The type and member names go in unescaped; only values pass through Escape.
  std::string text = "<SerializableClass Type=\"" + type + "\">\n";
  for (const auto& [name, value] : members) {
    text += "    <Member Name=\"" + name + "\">" + Escape(value) + "</Member>\n";
  }
  // Each member sits on its own line indented four spaces, the layout ParseWireMessage relies on
  // to tell top-level members from nested ones.
  return text + kEndTag + "\n";
}

WireMessage ParseWireMessage(const std::string& text) {
  WireMessage message;
  message.text = text;
  const std::string typeStart = "<SerializableClass Type=\"";
  if (std::size_t at = text.find(typeStart); at != std::string::npos) {
    at += typeStart.size();
    // Runs to the next quote; with no quote, npos - at makes substr take the rest of the text.
    message.type = text.substr(at, text.find('"', at) - at);
  }
  const std::string memberStart = "<Member Name=\"";
  for (std::size_t at = text.find(memberStart); at != std::string::npos; at = text.find(memberStart, at + 1)) {
    // The root's own members are indented one level; those of nested
    // records deeper.
    const std::size_t lineStart = text.rfind('\n', at);
    // The indent counts characters from the start of the tag's line; a tag on the first line is
    // measured from offset zero.
    const std::size_t indent = at - (lineStart == std::string::npos ? 0 : lineStart + 1);
    // Four spaces or fewer counts as a member of the root.
    if (indent > 4) continue;
    const std::size_t nameStart = at + memberStart.size();
    const std::size_t nameEnd = text.find('"', nameStart);
    if (nameEnd == std::string::npos) break;
    std::string value;
    // A self-closing member such as <Member Name="x"/> keeps the empty value.
    if (text.compare(nameEnd + 1, 2, "/>") != 0) {
      // Skips the closing quote and the '>' that ends the opening tag.
      const std::size_t valueStart = nameEnd + 2;
      value = Unescape(text.substr(valueStart, text.find("</Member>", valueStart) - valueStart));
    }
    // emplace keeps the first value when a member name repeats.
    message.members.emplace(text.substr(nameStart, nameEnd - nameStart), value);
  }
  return message;
}

bool XmlWireClient::Connect(uint16_t port, const std::string& source) {
  m_pending.clear();
  m_closed = false;
  // Resetting destroys the old session, which frees its SSL objects before the new connection is
  // made.
  m_tls.reset();
  return m_socket.ConnectFrom(source, port);
}

bool XmlWireClient::StartTls(const TlsIdentity& identity, const std::string& serverName) {
  m_tls = std::make_unique<TlsWireSession>();
  // The session runs on the same fd, so from now on all traffic must go through m_tls, as Send and
  // Next do.
  return m_tls->Handshake(m_socket.fd(), identity, serverName);
}

bool XmlWireClient::WaitClosed(std::chrono::milliseconds timeout) {
  if (!m_tls) return m_socket.WaitClosed(timeout);
  // Through TLS: read (and discard) until the stream ends or fails.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{m_socket.fd(), POLLIN, 0};
    // Bytes OpenSSL has already decrypted no longer show on the socket, so poll is skipped while
    // any are waiting.
    if (!m_tls->HasPending() && (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)) {
      return false;
    }
    char buffer[16384];
    // Both 0 (end of stream) and -1 (failure) count as closed.
    if (m_tls->Read(buffer, sizeof buffer) <= 0) return true;
  }
}

std::optional<WireMessage> XmlWireClient::Next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t end = m_pending.find(kEndTag);
    if (end != std::string::npos) {
      // The message runs through its closing tag; whatever follows, such as the line feed, stays
      // for the next call.
      const std::size_t length = end + std::char_traits<char>::length(kEndTag);
      WireMessage message = ParseWireMessage(m_pending.substr(0, length));
      m_pending.erase(0, length);
      return message;
    }
    // A message that was already whole is returned above even after the close.
    if (m_closed || !m_socket.IsOpen()) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{m_socket.fd(), POLLIN, 0};
    const bool buffered = m_tls && m_tls->HasPending();
    if (!buffered && (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)) return std::nullopt;
    char buffer[65536];
    const ssize_t n = m_tls ? m_tls->Read(buffer, sizeof buffer) : recv(m_socket.fd(), buffer, sizeof buffer, 0);
    // A read of 0 or less marks the stream closed; continue lets the loop hand out any message
    // still whole in m_pending before returning none.
    if (n <= 0) {
      m_closed = true;
      continue;
    }
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<WireMessage> XmlWireClient::WaitFor(const std::function<bool(const WireMessage&)>& match,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each call to Next gets only the time left, so the deadline holds across every skipped
    // message.
    if (left.count() <= 0) return std::nullopt;
    std::optional<WireMessage> message = Next(left);
    if (!message) return std::nullopt;
    if (match(*message)) return message;
  }
}

std::function<bool(const WireMessage&)> OfType(const std::string& type) {
  return [type](const WireMessage& m) { return m.type == type; };
}

std::function<bool(const WireMessage&)> OfType(const std::string& type, const std::string& member,
                                               const std::string& value) {
  // A missing member reads as empty, so an empty value also matches a message without that member.
  return [=](const WireMessage& m) { return m.type == type && m[member] == value; };
}

}  // namespace wiretest
