#pragma once

#include <cstdint>

// Translation of Linux error numbers into the Windows error numbers that the
// system traces and branches on (platform/win_errors.h).
namespace platform {

// For files, kernel objects, processes and memory (sockets have their own
// mapping in platform/net/socket_errors.h). 0 maps to kErrorSuccess;
// a number without a close Windows counterpart maps to kErrorGenFailure.
uint32_t WinErrorFromErrno(int error);

}  // namespace platform
