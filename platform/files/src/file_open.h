// Opening a device file with the device's access, share and creation rules; used by
// CreateFileW, CopyFileW and _wfopen.
#pragma once

#include <optional>
#include <string>

#include "zep/fileapi.h"

namespace zep::detail {

struct OpenedFile {
    int fd = -1;
    int lockFd = -1;       // the descriptor that holds the share locks (fd itself, or -1)
    bool existed = false;  // the file was there before (OPEN_ALWAYS, CREATE_ALWAYS)
    std::string host;      // its host path
};

struct OpenRequest {
    DWORD access = 0;        // GENERIC_READ, GENERIC_WRITE
    DWORD share = 0;         // FILE_SHARE_*
    DWORD creation = 0;      // CREATE_NEW ... TRUNCATE_EXISTING
    DWORD flags = 0;         // FILE_FLAG_OPEN_NO_FOLLOW, FILE_ATTRIBUTE_READONLY for a create
    bool append = false;     // stdio "a": every write at the end
    bool readForLocks = false;  // open a write-only request for reading too (stdio)
};

// Opens the file; on failure the last error is set and nothing is left open or created.
std::optional<OpenedFile> OpenDeviceFile(LPCWSTR name, const OpenRequest& request);

}  // namespace zep::detail
