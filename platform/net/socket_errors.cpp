/*
 * Translates errno, resolver and asio failures into Windows socket error numbers, and those
 * numbers into text. The two tables work both ways: SocketErrorFromErrno searches kErrnoMappings
 * by errno, while SocketErrorText searches both tables by socket number for a system message when
 * ErrorMessageText has none. SocketErrorFromAsio sorts asio errors by category and sends system
 * errors through the errno table.
 */
#include "platform/net/socket_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include <asio/error.hpp>

#include "platform/error_text.h"
#include "platform/net/asio_support.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

struct ErrnoMapping {
  int error;
  uint32_t socketError;
};

// Several errno values share one socket number (EACCES and EPERM both give kWsaEAcces); the
// reverse search in SocketErrorText takes the first matching row, so row order decides whose text
// is shown.
constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR, kWsaEIntr},
    {EBADF, kWsaENotSock},  // a descriptor this side already closed
    {EACCES, kWsaEAcces},
    {EPERM, kWsaEAcces},
    {EINVAL, kWsaEInval},
    {EMFILE, kWsaEMFile},
    {ENFILE, kWsaEMFile},
    {EWOULDBLOCK, kWsaEWouldBlock},
    {ENOTSOCK, kWsaENotSock},
    {EMSGSIZE, kWsaEMsgSize},
    {EAFNOSUPPORT, kWsaEAfNoSupport},
    {EADDRINUSE, kWsaEAddrInUse},
    {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, kWsaENetDown},
    {ENETUNREACH, kWsaENetUnreach},
    {ENETRESET, kWsaENetReset},
    {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset},
    {ENOBUFS, kWsaENoBufs},
    {ENOMEM, kWsaENoBufs},
    {EISCONN, kWsaEIsConn},
    {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, kWsaEShutdown},
    {EPIPE, kWsaEShutdown},  // sending after the connection was shut down
    {ETIMEDOUT, kWsaETimedOut},
    {ECONNREFUSED, kWsaEConnRefused},
    {EHOSTDOWN, kWsaEHostDown},
    {EHOSTUNREACH, kWsaEHostUnreach},
};

struct ResolverMapping {
  int gaiError;
  uint32_t socketError;
};

constexpr ResolverMapping kResolverMappings[] = {
    {EAI_NONAME, kWsaHostNotFound},
    {EAI_AGAIN, kWsaTryAgain},
    {EAI_NODATA, kWsaNoData},
    {EAI_SERVICE, kWsaTypeNotFound},
};

}  // namespace

uint32_t SocketErrorFromErrno(int error) {
  for (const auto& mapping : kErrnoMappings) {
    if (mapping.error == error) return mapping.socketError;
  }
  // Any errno not in the table gives kWsaEInval.
  return kWsaEInval;
}

bool IsConnectionDropped(uint32_t socketError) {
  switch (socketError) {
    // 0, the orderly close, counts as dropped too, so a peer's close ends reading just as a reset
    // does.
    case 0:
    case kWsaENetDown:
    case kWsaENetUnreach:
    case kWsaENetReset:
    case kWsaEConnAborted:
    case kWsaEConnReset:
    case kWsaEShutdown:
    case kWsaEHostDown:
    case kWsaEHostUnreach:
    case kWsaENotSock:
      return true;
    default:
      return false;
  }
}

std::string SocketErrorText(uint32_t socketError) {
  if (socketError == 0) return "Connection closed by peer";
  // The common codes read as the operators know them; the rest as this
  // system words the underlying error.
  std::string known = ErrorMessageText(socketError);
  // rfind at position 0 tests for a prefix: only a text beginning with "Unknown error" goes on to
  // the table searches.
  if (known.rfind("Unknown error", 0) != 0) return known;
  for (const auto& mapping : kResolverMappings) {
    if (mapping.socketError == socketError) return gai_strerror(mapping.gaiError);
  }
  for (const auto& mapping : kErrnoMappings) {
    if (mapping.socketError == socketError) return std::strerror(mapping.error);
  }
  return "Unknown error " + std::to_string(socketError);
}

namespace net_detail {

uint32_t SocketErrorFromAsio(const asio::error_code& error) {
  // End of stream gives 0, the same as an orderly close by the peer, so readers treat both alike.
  if (!error || error == asio::error::eof) return 0;
  // A cancelled operation means this side closed the socket, so it is reported like a closed
  // descriptor.
  if (error == asio::error::operation_aborted) return kWsaENotSock;
  if (error.category() == asio::error::get_netdb_category()) {
    if (error == asio::error::host_not_found) return kWsaHostNotFound;
    if (error == asio::error::host_not_found_try_again) return kWsaTryAgain;
    // All other netdb errors map to kWsaNoData.
    return kWsaNoData;
  }
  if (error.category() == asio::error::get_addrinfo_category()) {
    if (error == asio::error::service_not_found) return kWsaTypeNotFound;
    return kWsaEAfNoSupport;
  }
  if (error.category() == asio::system_category()) return SocketErrorFromErrno(error.value());
  return kWsaEInval;
}

}  // namespace net_detail

}  // namespace platform
