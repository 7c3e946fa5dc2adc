#pragma once

#include <cstdint>
#include <string>

#include "platform/win_errors.h"

// Socket failures are reported as Windows socket error numbers so that the
// layers above log and branch on the codes operators know (10054 for a
// reset connection, 10061 for a refused one). The common ones are in
// platform/win_errors.h; these are the further ones the socket facility
// reports.
namespace platform {

inline constexpr uint32_t kWsaEBadF = 10009;            // WSAEBADF
inline constexpr uint32_t kWsaEAcces = 10013;           // WSAEACCES
inline constexpr uint32_t kWsaEInval = 10022;           // WSAEINVAL
inline constexpr uint32_t kWsaEMFile = 10024;           // WSAEMFILE: no more descriptors
inline constexpr uint32_t kWsaENotSock = 10038;         // WSAENOTSOCK: the socket was closed
inline constexpr uint32_t kWsaEMsgSize = 10040;         // WSAEMSGSIZE
inline constexpr uint32_t kWsaEAfNoSupport = 10047;     // WSAEAFNOSUPPORT
inline constexpr uint32_t kWsaENetReset = 10052;        // WSAENETRESET
inline constexpr uint32_t kWsaENoBufs = 10055;          // WSAENOBUFS
inline constexpr uint32_t kWsaEIsConn = 10056;          // WSAEISCONN
inline constexpr uint32_t kWsaEShutdown = 10058;        // WSAESHUTDOWN
inline constexpr uint32_t kWsaEHostDown = 10064;        // WSAEHOSTDOWN
inline constexpr uint32_t kWsaTypeNotFound = 10109;     // WSATYPE_NOT_FOUND: unknown service (port text)
inline constexpr uint32_t kWsaHostNotFound = 11001;     // WSAHOST_NOT_FOUND
inline constexpr uint32_t kWsaTryAgain = 11002;         // WSATRY_AGAIN
inline constexpr uint32_t kWsaNoData = 11004;           // WSANO_DATA

// The Windows socket error number for a POSIX errno value (ECONNRESET gives
// 10054). Values without a socket counterpart give kWsaEInval.
uint32_t SocketErrorFromErrno(int error);

// True for the errors that mean the connection is gone: the peer closed it
// (0: orderly close), reset or aborted it, it was shut down or closed
// locally (not a socket), or the network or host went down or out of reach.
// Every other receive error leaves the connection usable.
bool IsConnectionDropped(uint32_t socketError);

// The system's message text for a socket error number (that of
// ErrorMessageText where it knows the number); "Unknown error <n>" for
// numbers the facility never reports.
std::string SocketErrorText(uint32_t socketError);

}  // namespace platform
