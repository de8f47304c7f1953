// _wfopen on device paths: the host's own FILE, opened with the device's rules (share read
// and write, as the device's C runtime did), closed with fclose.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_open.h"
#include "zep/fileapi.h"
#include "zep/winerror.h"

namespace {

struct StdioMode {
    zep::detail::OpenRequest request;
    std::string hostMode;  // for fdopen
};

// "r", "w", "a", each with '+', 'b' and 't' in any order ("rb+", "r+b", "wt").
bool ParseMode(LPCWSTR mode, StdioMode* out) {
    if (mode == nullptr) return false;
    char kind = 0;
    bool plus = false;
    for (LPCWSTR c = mode; *c != 0; ++c) {
        if (c == mode) {
            if (*c != u'r' && *c != u'w' && *c != u'a') return false;
            kind = static_cast<char>(*c);
        } else if (*c == u'+') {
            plus = true;
        } else if (*c != u'b' && *c != u't') {
            return false;
        }
    }
    if (kind == 0) return false;
    auto& request = out->request;
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    request.access = kind == 'r' ? GENERIC_READ : GENERIC_WRITE;
    if (plus) request.access = GENERIC_READ | GENERIC_WRITE;
    request.creation = kind == 'r' ? OPEN_EXISTING : kind == 'w' ? CREATE_ALWAYS : OPEN_ALWAYS;
    request.append = kind == 'a';
    request.readForLocks = true;
    out->hostMode = std::string(1, kind) + (plus ? "+" : "");
    return true;
}

// The C runtime reports through errno as well.
int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EINVAL;
    }
}

}  // namespace

extern "C" std::FILE* _wfopen(LPCWSTR name, LPCWSTR mode) {
    StdioMode parsed;
    if (!ParseMode(mode, &parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return nullptr;
    }
    auto opened = zep::detail::OpenDeviceFile(name, parsed.request);
    if (!opened) {
        errno = ErrnoFor(GetLastError());
        return nullptr;
    }
    // The share locks live on the FILE's own descriptor, so fclose drops them.
    if (opened->lockFd >= 0 && opened->lockFd != opened->fd) ::close(opened->lockFd);
    std::FILE* file = ::fdopen(opened->fd, parsed.hostMode.c_str());
    if (file == nullptr) {
        zep::SetLastErrorFromErrno(errno);
        ::close(opened->fd);
    }
    return file;
}
