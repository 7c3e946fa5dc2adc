#pragma once

#include <cstdint>

// The Windows error numbers that the system logs and branches on. Our
// platform layer reports failures with these so that traces read as the
// operators know them ("0x" + hex code) and callers can branch on them.
namespace platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;        // ERROR_FILE_NOT_FOUND: missing key or value
inline constexpr uint32_t kErrorPathNotFound = 3;        // ERROR_PATH_NOT_FOUND
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;    // ERROR_TOO_MANY_OPEN_FILES
inline constexpr uint32_t kErrorAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr uint32_t kErrorInvalidHandle = 6;       // ERROR_INVALID_HANDLE
inline constexpr uint32_t kErrorNotEnoughMemory = 8;     // ERROR_NOT_ENOUGH_MEMORY
inline constexpr uint32_t kErrorInvalidData = 13;        // ERROR_INVALID_DATA
inline constexpr uint32_t kErrorGenFailure = 31;         // ERROR_GEN_FAILURE: no closer code
inline constexpr uint32_t kErrorNotSupported = 50;       // ERROR_NOT_SUPPORTED
inline constexpr uint32_t kErrorFileExists = 80;         // ERROR_FILE_EXISTS
inline constexpr uint32_t kErrorInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorDiskFull = 112;          // ERROR_DISK_FULL
inline constexpr uint32_t kErrorModNotFound = 126;       // ERROR_MOD_NOT_FOUND: library cannot be loaded
inline constexpr uint32_t kErrorProcNotFound = 127;      // ERROR_PROC_NOT_FOUND: entry not in a library
inline constexpr uint32_t kErrorBusy = 170;              // ERROR_BUSY
inline constexpr uint32_t kErrorAlreadyExists = 183;     // ERROR_ALREADY_EXISTS: named object existed
inline constexpr uint32_t kErrorBadExeFormat = 193;      // ERROR_BAD_EXE_FORMAT
inline constexpr uint32_t kErrorFilenameExcedRange = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr uint32_t kErrorMoreData = 234;          // ERROR_MORE_DATA: value larger than the buffer
inline constexpr uint32_t kErrorNotOwner = 288;          // ERROR_NOT_OWNER: mutex released by a non-owner
inline constexpr uint32_t kErrorOperationAborted = 995;  // ERROR_OPERATION_ABORTED
inline constexpr uint32_t kErrorRegistryCorrupt = 1015;   // ERROR_REGISTRY_CORRUPT: store unreadable
inline constexpr uint32_t kErrorRegistryIoFailed = 1016;  // ERROR_REGISTRY_IO_FAILED: store read or write failed
inline constexpr uint32_t kErrorKeyDeleted = 1018;       // ERROR_KEY_DELETED
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr uint32_t kErrorServiceExists = 1073;
inline constexpr uint32_t kErrorTimeout = 1460;          // ERROR_TIMEOUT
inline constexpr uint32_t kWsaEIntr = 10004;             // WSAEINTR: blocking call interrupted
inline constexpr uint32_t kWsaEWouldBlock = 10035;       // WSAEWOULDBLOCK
inline constexpr uint32_t kWsaEAddrInUse = 10048;        // WSAEADDRINUSE
inline constexpr uint32_t kWsaEAddrNotAvail = 10049;     // WSAEADDRNOTAVAIL
inline constexpr uint32_t kWsaENetDown = 10050;          // WSAENETDOWN
inline constexpr uint32_t kWsaENetUnreach = 10051;       // WSAENETUNREACH
inline constexpr uint32_t kWsaEConnAborted = 10053;      // WSAECONNABORTED
inline constexpr uint32_t kWsaEConnReset = 10054;        // WSAECONNRESET
inline constexpr uint32_t kWsaENotConn = 10057;          // WSAENOTCONN
inline constexpr uint32_t kWsaETimedOut = 10060;         // WSAETIMEDOUT
inline constexpr uint32_t kWsaEConnRefused = 10061;      // WSAECONNREFUSED
inline constexpr uint32_t kWsaEHostUnreach = 10065;      // WSAEHOSTUNREACH

}  // namespace platform
