// Share modes between every handle of the device, across processes.
//
// Each open of a regular file holds open-file-description locks on a few bytes far beyond
// any real content of the file: one byte per access it has (read, write) and one byte per
// access it denies to others (the complement of its share mode). The kernel drops them when
// the last descriptor of that open goes, and when its process dies, so no table needs
// cleaning. A new open tests the bytes of the others before it takes its own, under one
// device-wide lock, so that two opens never both pass the test.
//
// The one exception is the open a scanner makes of every file: an existing file by its exact
// name, read only, sharing reading and writing. It takes no device lock: it takes its bytes
// first and tests afterwards (TakeSharedRead), and an open that denies reading, which holds
// the device lock, tests the readers again after taking its own bytes. Of two such opens at the
// same moment at least one sees the other: the reader gives its bytes back and opens again the
// locked way, and the other waits a little for it to leave. A delete or rename, which also
// holds the device lock, takes a "removing" byte before its test and holds it until the name
// is gone, which such a reader tests with "denies read".
#pragma once

#include <mutex>
#include <shared_mutex>

#include "zep/wintypes.h"

namespace zep::detail {

// Held around every open that may take share locks, and around delete and rename, so that
// testing and taking the locks (and creating the file) is one step for the whole device.
//
// Opens that only read and share reading and writing (what a scanner does) test only the
// "denies read" byte and take only "has read" and "denies delete", which no other such open
// tests: where they take the lock at all (a name found the long way, or a second try) they
// hold it shared and run side by side; everything else holds it exclusive.
class CDeviceOpenLock {
public:
    enum class Mode { Exclusive, SharedReadOpen };
    explicit CDeviceOpenLock(Mode mode = Mode::Exclusive);
    ~CDeviceOpenLock();
    CDeviceOpenLock(const CDeviceOpenLock&) = delete;
    CDeviceOpenLock& operator=(const CDeviceOpenLock&) = delete;

    // Whether an open of (access, share, creation) may hold the lock shared.
    static Mode ModeFor(DWORD access, DWORD share, DWORD creation);

private:
    Mode mode_;
    std::shared_lock<std::shared_mutex> sharedThreads_;
    std::unique_lock<std::shared_mutex> exclusiveThreads_;
    int fd_ = -1;
};

class CShareModes {
public:
    // Tests the opens of others against (access, share) and, when they allow it, takes this
    // open's locks on lockFd (a descriptor open for reading on the file). False with
    // ERROR_SHARING_VIOLATION when another open conflicts; the caller then closes lockFd. An
    // open that denies reading tests the readers once more after taking its bytes.
    static bool Acquire(int lockFd, DWORD access, DWORD share);
    // The lock-free shared read open's step: takes "has read" on fd, and "denies delete" unless
    // share has FILE_SHARE_DELETE, then tests whether another open denies reading or a delete or
    // rename of the file is under way. False when so: the caller closes fd, which gives the bytes
    // back, and opens again under the device lock.
    static bool TakeSharedRead(int fd, DWORD share);
    // For a delete or rename (under the device lock): takes the "removing" byte on fd, which
    // sends shared read opens without the lock the locked way while fd stays open, then tests
    // the opens. True when no open of the file denies delete (every one shares FILE_SHARE_DELETE).
    static bool TakeForRemoval(int fd);
    // A descriptor open for reading on the same file as fd, for the locks: fd itself when it
    // is readable (returns fd), else a new one (the caller closes it); -1 when impossible.
    static int LockDescriptorFor(int fd, bool readable);
};

}  // namespace zep::detail
