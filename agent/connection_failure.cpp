/*
 * Turns the raw results of a failed connect, an early close or an unexpected first reply into
 * sentences an operator can act on. DescribeConnectFailure picks the TLS explanation when a TLS
 * failure text exists and otherwise maps the socket error. ForeignGreeting classifies the peer's
 * first bytes, and DescribeForeignPeer words its result.
 */
#include "agent/connection_failure.h"

#include "platform/net/socket_errors.h"

namespace agent {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Tls(const std::string& host, const std::string& tlsFailure) {
  // Both mismatch wordings lead to the same advice, which names the host so the suggested
  // certificate command can be run as shown.
  if (Contains(tlsFailure, "hostname mismatch") || Contains(tlsFailure, "IP address mismatch")) {
    return "the service's TLS certificate is not made out for the name " + host +
           " (name mismatch): connect by a name the certificate holds, or make the service's certificate "
           "for it (kestavon-certs make-server-cert --host " + host + ")";
  }
  if (Contains(tlsFailure, "certificate verify failed")) {
    return "the service's TLS certificate is not trusted (not signed by this site's authority, or expired): " +
           tlsFailure;
  }
  if (Contains(tlsFailure, "no TLS answer in time")) {
    return "the service did not answer the TLS handshake in time (does it run with TLS on?)";
  }
  // Any other TLS failure text falls back to allow-list and client-certificate advice, with the
  // raw text appended.
  return "the TLS handshake with the service failed (is this machine on its allow-list, and its client "
         "certificate valid?): " + tlsFailure;
}

}  // namespace

std::string DescribeConnectFailure(const std::string& host, const std::string& port, uint32_t socketError,
                                   const std::string& tlsFailure) {
  const std::string where = host + ":" + port;
  // A TLS failure text takes precedence over the socket error, whatever that error is.
  if (!tlsFailure.empty()) return "cannot connect to the service at " + where + ": " + Tls(host, tlsFailure);
  switch (socketError) {
    case platform::kWsaEConnRefused:
      return "cannot connect to the service at " + where +
             ": connection refused (is the service running and listening there?)";
    // The three resolver errors all mean the name did not resolve, so the port is left out of the
    // message.
    case platform::kWsaHostNotFound:
    case platform::kWsaNoData:
    case platform::kWsaTryAgain:
      return "cannot connect to the service: the host name " + host + " does not resolve";
    default:
      return "cannot connect to the service at " + where + ": " + platform::SocketErrorText(socketError);
  }
}

std::string DescribeClosedAtOnce(const std::string& host, const std::string& port) {
  return "the service at " + host + ":" + port +
         " closed the connection at once: this machine is not on its allow-list (AllowedClients), or it has "
         "no room for more clients";
}

std::string ForeignGreeting(std::string_view received) {
  const std::size_t start = received.find_first_not_of(" \t\r\n");
  // All-whitespace input, or input starting with '<' like every service record, gives an empty
  // result because the peer may still be the service.
  if (start == std::string_view::npos || received[start] == '<') return {};
  const auto first = static_cast<unsigned char>(received[start]);
  // A TLS record: alert (21) or handshake (22), then the major version 3.
  if ((first == 21 || first == 22) && start + 1 < received.size() && received[start + 1] == 3) {
    return "a TLS record";
  }
  // Takes up to 40 bytes from the first non-blank one and shows non-printable bytes as '.'. For
  // example, "HTTP/1.1 400\r\n" becomes "HTTP/1.1 400..".
  constexpr std::size_t kShown = 40;
  std::string sample;
  for (char c : received.substr(start, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    sample += byte >= 0x20 && byte < 0x7F ? c : '.';
  }
  return "\"" + sample + "\"";
}

std::string DescribeForeignPeer(const std::string& host, const std::string& port, const std::string& greeting) {
  // Compares against the exact text ForeignGreeting returns for a TLS record; changing either
  // string breaks this choice.
  const bool tls = greeting == "a TLS record";
  return "what answers at " + host + ":" + port + " does not speak the line-sharing protocol (it sent " + greeting +
         "): " +
         (tls ? "the service uses TLS and this machine does not; set this machine up for TLS with the site's "
                "certificates"
              : "another program listens on that port, or the service is of a version this agent does not "
                "understand");
}

}  // namespace agent
