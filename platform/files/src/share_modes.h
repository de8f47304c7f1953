// Share modes between every handle of the device, across processes.
//
// Each open of a regular file holds open-file-description locks on a few bytes far beyond
// any real content of the file: one byte per access it has (read, write) and one byte per
// access it denies to others (the complement of its share mode). The kernel drops them when
// the last descriptor of that open goes, and when its process dies, so no table needs
// cleaning. A new open tests the bytes of the others before it takes its own, under one
// device-wide lock, so that two opens never both pass the test.
#pragma once

#include <mutex>

#include "zep/wintypes.h"

namespace zep::detail {

// Held around every open that may take share locks, and around delete and rename, so that
// testing and taking the locks (and creating the file) is one step for the whole device.
class CDeviceOpenLock {
public:
    CDeviceOpenLock();
    ~CDeviceOpenLock();
    CDeviceOpenLock(const CDeviceOpenLock&) = delete;
    CDeviceOpenLock& operator=(const CDeviceOpenLock&) = delete;

private:
    std::unique_lock<std::mutex> threads_;
    int fd_ = -1;
};

class CShareModes {
public:
    // Tests the opens of others against (access, share) and, when they allow it, takes this
    // open's locks on lockFd (a descriptor open for reading on the file). False with
    // ERROR_SHARING_VIOLATION when another open conflicts.
    static bool Acquire(int lockFd, DWORD access, DWORD share);
    // True when no open of the file denies delete (every open shares FILE_SHARE_DELETE).
    static bool DeleteAllowed(int fd);
    // A descriptor open for reading on the same file as fd, for the locks: fd itself when it
    // is readable (returns fd), else a new one (the caller closes it); -1 when impossible.
    static int LockDescriptorFor(int fd, bool readable);
};

}  // namespace zep::detail
