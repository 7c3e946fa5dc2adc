/*
 * Maps errno values to Windows error numbers with a single switch. Several errno values share one
 * Windows code, and any value not listed becomes kErrorGenFailure.
 */
#include "platform/errno_mapping.h"

#include <cerrno>

#include "platform/win_errors.h"

namespace platform {

uint32_t WinErrorFromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    // The per-process and the system-wide open-file limits both report as too many open files.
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
    // An interrupted call and a cancelled operation both read as an aborted operation.
    case EINTR:
    case ECANCELED: return kErrorOperationAborted;
    default: return kErrorGenFailure;
  }
}

}  // namespace platform
