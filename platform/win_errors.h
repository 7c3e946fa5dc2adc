#pragma once

#include <cstdint>

// The Windows error numbers that the system logs and branches on. Our
// platform layer reports failures with these so that traces read as the
// operators know them ("0x" + hex code) and callers can branch on them.
namespace platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;        // ERROR_FILE_NOT_FOUND: missing key or value
inline constexpr uint32_t kErrorAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr uint32_t kErrorInvalidHandle = 6;       // ERROR_INVALID_HANDLE
inline constexpr uint32_t kErrorNotEnoughMemory = 8;     // ERROR_NOT_ENOUGH_MEMORY
inline constexpr uint32_t kErrorInvalidData = 13;        // ERROR_INVALID_DATA
inline constexpr uint32_t kErrorInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorMoreData = 234;          // ERROR_MORE_DATA: value larger than the buffer
inline constexpr uint32_t kErrorAlreadyExists = 183;     // ERROR_ALREADY_EXISTS: named object existed
inline constexpr uint32_t kErrorKeyDeleted = 1018;       // ERROR_KEY_DELETED
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr uint32_t kErrorServiceExists = 1073;
inline constexpr uint32_t kErrorTimeout = 1460;          // ERROR_TIMEOUT
inline constexpr uint32_t kWsaEIntr = 10004;             // WSAEINTR: blocking call interrupted
inline constexpr uint32_t kWsaEConnAborted = 10053;      // WSAECONNABORTED
inline constexpr uint32_t kWsaEConnReset = 10054;        // WSAECONNRESET
inline constexpr uint32_t kWsaEConnRefused = 10061;      // WSAECONNREFUSED

}  // namespace platform
