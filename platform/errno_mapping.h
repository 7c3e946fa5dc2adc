#pragma once

#include <cstdint>

// Translation of Linux error numbers into the Windows error numbers that the
// system traces and branches on (platform/win_errors.h).
namespace platform {

// For files, kernel objects, processes and memory. 0 maps to kErrorSuccess;
// a number without a close Windows counterpart maps to kErrorGenFailure.
uint32_t WinErrorFromErrno(int error);

// For sockets: the WSAE numbers where Winsock has one (refused, reset,
// timed out, ...), otherwise as WinErrorFromErrno.
uint32_t WsaErrorFromErrno(int error);

}  // namespace platform
