#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/platform/net/loopback.h"

namespace consoletest {

using namespace std::chrono_literals;

// The service's side of the line-sharing protocol, written from the wire
// format alone: a listening socket on 127.0.0.1 that accepts the console,
// reads the XML messages it sends (each ends with the root's closing tag)
// and sends it literal message texts.
class ServicePeer {
 public:
  ServicePeer() = default;
  ~ServicePeer();
  ServicePeer(const ServicePeer&) = delete;
  ServicePeer& operator=(const ServicePeer&) = delete;

  uint16_t port() const { return m_listener.port(); }
  bool Accept(std::chrono::milliseconds timeout = 10s);
  // The next whole message, or "" when none came in time.
  std::string ReadMessage(std::chrono::milliseconds timeout = 10s);
  bool Send(const std::string& bytes);
  // Closes the accepted connection in order.
  void CloseConnection();

 private:
  nettest::RawListener m_listener;
  int m_fd = -1;
  std::string m_pending;
};

// A configuration message with `lines` installed lines named "Line 1"...,
// line 1 being open and the default.
std::string ConfigurationText(int lines);

// The value of the member `name` in a message text, or "" when absent.
std::string MemberValue(const std::string& message, const std::string& name);

// The value of the member `name` in the line record called `line` of a
// configuration text (members of a line follow its AddressName), or "".
std::string LineMemberValue(const std::string& message, const std::string& line, const std::string& name);

}  // namespace consoletest
