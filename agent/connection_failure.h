#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why the agent's connection to the line-sharing service failed, in words
// an operator can act on. A failed connection is otherwise one error code
// (LINEERR_OPERATIONFAILED) whatever the cause.
namespace agent {

// A connect to `host`:`port` that ended with the socket error
// `socketError` (platform/net/socket_errors.h) and, when the TLS handshake
// failed, `tlsFailure` (CSocketClient::TlsFailure).
std::string DescribeConnectFailure(const std::string& host, const std::string& port, uint32_t socketError,
                                   const std::string& tlsFailure);

// The service closed a connection it had accepted before sending anything:
// what it does to a client outside its allow-list.
std::string DescribeClosedAtOnce(const std::string& host, const std::string& port);

// What a peer that is not the line-sharing service sent first, when its
// first bytes `received` show that (every message of the service is an XML
// record, so it begins with '<'); empty while they may be the service's.
// TLS records are named as such, other bytes quoted in part.
std::string ForeignGreeting(std::string_view received);

// The peer at `host`:`port` does not speak the service's protocol; `greeting`
// from ForeignGreeting. The protocol carries no version, so another program
// on the port and a service of another version look alike.
std::string DescribeForeignPeer(const std::string& host, const std::string& port, const std::string& greeting);

}  // namespace agent
