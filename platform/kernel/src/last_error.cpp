#include <cerrno>

#include "zep/winerror.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" DWORD GetLastError() { return t_lastError; }
extern "C" void SetLastError(DWORD code) { t_lastError = code; }

namespace zep {

// A read at or past the end is no errno: the file code reports ERROR_HANDLE_EOF itself.
DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_HANDLE_DISK_FULL;
        case EIO: return ERROR_IO_DEVICE;
        case EBUSY: return ERROR_BUSY;
        case ELOOP: return ERROR_ACCESS_DENIED;  // a symlink refused by a no-follow open
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case ENOSYS:
        case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
        case EXDEV: return ERROR_NOT_SUPPORTED;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case EAGAIN: return ERROR_BUSY;
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case EILSEQ: return ERROR_INVALID_DATA;  // a name the file system cannot store
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return ERROR_NOT_READY;  // a mounted card that is gone
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ECANCELED: return ERROR_OPERATION_ABORTED;
        case ESPIPE: return ERROR_INVALID_PARAMETER;  // seek on something that cannot seek
        default: return ERROR_GEN_FAILURE;
    }
}

DWORD SetLastErrorFromErrno(int err) {
    DWORD code = Win32ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

}  // namespace zep
