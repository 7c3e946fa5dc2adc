/*
 * Finds the text for a Windows error number by linear search of a fixed table, and formats a
 * hexadecimal fallback for numbers the table lacks.
 */
#include "platform/error_text.h"

#include <cstdio>

#include "platform/win_errors.h"

namespace platform {

namespace {

// One table row: a Windows error number and its text. Returning a row builds a new std::string
// from the literal.
struct ErrorText {
  uint32_t code;
  // A string literal that is never null in the table, so it can be returned directly as a
  // std::string.
  const char* text;
};

// The lookup takes the first row whose code matches, so row order matters only if a code appears
// twice. The rows cover file, memory, registry, service and socket errors.
constexpr ErrorText kErrorTexts[] = {
    {kErrorSuccess, "The operation completed successfully."},
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorPathNotFound, "The system cannot find the path specified."},
    {kErrorTooManyOpenFiles, "The system cannot open the file."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorInvalidData, "The data is invalid."},
    {kErrorGenFailure, "A device attached to the system is not functioning."},
    {kErrorNotSupported, "The request is not supported."},
    {kErrorFileExists, "The file exists."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorDiskFull, "There is not enough space on the disk."},
    {kErrorModNotFound, "The specified module could not be found."},
    {kErrorProcNotFound, "The specified procedure could not be found."},
    {kErrorBusy, "The requested resource is in use."},
    {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {kErrorBadExeFormat, "%1 is not a valid Win32 application."},
    {kErrorFilenameExcedRange, "The filename or extension is too long."},
    {kErrorMoreData, "More data is available."},
    {kErrorNotOwner, "Attempt to release mutex not owned by caller."},
    {kErrorOperationAborted,
     "The I/O operation has been aborted because of either a thread exit or an application request."},
    {kErrorRegistryCorrupt,
     "The structure of one of the files containing registry data is corrupt, or the image of the file in memory "
     "is corrupt, or the file could not be recovered because the alternate copy or log was absent or corrupt."},
    {kErrorRegistryIoFailed,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write "
     "out, or flush, one of the files that contain the system's image of the registry."},
    {kErrorKeyDeleted, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {kErrorFailedServiceControllerConnect, "The service process could not connect to the service controller."},
    {kErrorServiceExists, "The specified service already exists."},
    {kErrorTimeout, "This operation returned because the timeout period expired."},
    {kWsaEIntr, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {kWsaEWouldBlock, "A non-blocking socket operation could not be completed immediately."},
    {kWsaEAddrInUse, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {kWsaEAddrNotAvail, "The requested address is not valid in its context."},
    {kWsaENetDown, "A socket operation encountered a dead network."},
    {kWsaENetUnreach, "A socket operation was attempted to an unreachable network."},
    {kWsaEConnAborted, "An established connection was aborted by the software in your host machine."},
    {kWsaEConnReset, "An existing connection was forcibly closed by the remote host."},
    {kWsaENotConn,
     "A request to send or receive data was disallowed because the socket is not connected and (when sending on a "
     "datagram socket using a sendto call) no address was supplied."},
    {kWsaETimedOut,
     "A connection attempt failed because the connected party did not properly respond after a period of time, or "
     "established connection failed because connected host has failed to respond."},
    {kWsaEConnRefused, "No connection could be made because the target machine actively refused it."},
    {kWsaEHostUnreach, "A socket operation was attempted to an unreachable host."},
};

}  // namespace

// Every call scans the table in order and returns a fresh string. The "%1" placeholder in the
// bad-format text is returned as it stands, not filled in.
std::string ErrorMessageText(uint32_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // 48 bytes hold the fixed words, up to eight hex digits of a 32-bit code and the NUL; e.g.
  // "Unknown error 0xffffffff." is 25 characters.
  char buffer[48];
  // Prints lower-case hex without leading zeros, e.g. 1234 gives "Unknown error 0x4d2.".
  std::snprintf(buffer, sizeof buffer, "Unknown error 0x%x.", static_cast<unsigned>(code));
  // The buffer is copied into the returned std::string before it goes out of scope.
  return buffer;
}

}  // namespace platform
