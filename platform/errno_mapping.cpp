#include "platform/errno_mapping.h"

#include <cerrno>

#include "platform/win_errors.h"

namespace platform {

uint32_t WinErrorFromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    case EEXIST: return kErrorAlreadyExists;
    case ENOSPC: return kErrorDiskFull;
    case EBUSY: return kErrorBusy;
    case ENOEXEC: return kErrorBadExeFormat;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    case ETIMEDOUT: return kErrorTimeout;
    case EINTR:
    case ECANCELED: return kErrorOperationAborted;
    default: return kErrorGenFailure;
  }
}

uint32_t WsaErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return kWsaEIntr;
    case EAGAIN: return kWsaEWouldBlock;
    case EINPROGRESS: return kWsaEWouldBlock;
    case EADDRINUSE: return kWsaEAddrInUse;
    case EADDRNOTAVAIL: return kWsaEAddrNotAvail;
    case ENETDOWN: return kWsaENetDown;
    case ENETUNREACH: return kWsaENetUnreach;
    case ECONNABORTED: return kWsaEConnAborted;
    case ECONNRESET:
    case EPIPE: return kWsaEConnReset;
    case ENOTCONN: return kWsaENotConn;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNREFUSED: return kWsaEConnRefused;
    case EHOSTUNREACH: return kWsaEHostUnreach;
    default: return WinErrorFromErrno(error);
  }
}

}  // namespace platform
