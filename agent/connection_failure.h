#pragma once

#include <cstdint>
#include <string>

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

}  // namespace agent
