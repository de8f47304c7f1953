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
// name, read only, sharing reading and writing. It takes no lock, but makes sure that no
// exclusive holder of the lock came in while it opened (see CDeviceOpenLock::UnlockedRead); when
// one did, it closes the file and opens it again under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "zep/wintypes.h"

namespace zep::detail {

// Held around every open that may take share locks, and around delete and rename, so that
// testing and taking the locks (and creating the file) is one step for the whole device.
//
// Opens that only read and share reading and writing (what a scanner does) test only the
// "denies read" byte and take only "has read" and "denies delete", which no other such open
// tests: they hold the lock shared and run side by side (or, by an exact name, take none at
// all); everything else holds it exclusive.
class CDeviceOpenLock {
public:
    enum class Mode { Exclusive, SharedReadOpen };
    explicit CDeviceOpenLock(Mode mode = Mode::Exclusive);
    ~CDeviceOpenLock();
    CDeviceOpenLock(const CDeviceOpenLock&) = delete;
    CDeviceOpenLock& operator=(const CDeviceOpenLock&) = delete;

    // Whether an open of (access, share, creation) may hold the lock shared.
    static Mode ModeFor(DWORD access, DWORD share, DWORD creation);

    // A shared read open made without the lock. Begin before the open: false when an exclusive
    // holder is in (or the device's count cannot be read), and the open takes the lock. After
    // the share bytes are taken, NoHolderSince: false when an exclusive holder came in since;
    // the open then closes the file and takes the lock. Once the process has mapped the count,
    // neither makes a system call.
    struct UnlockedRead {
        std::atomic<std::uint32_t>* sequence = nullptr;
        std::uint32_t seen = 0;
    };
    static bool BeginUnlockedRead(UnlockedRead* read);
    static bool NoHolderSince(const UnlockedRead& read);

private:
    Mode mode_;
    std::shared_lock<std::shared_mutex> sharedThreads_;
    std::unique_lock<std::shared_mutex> exclusiveThreads_;
    int fd_ = -1;
    // The device's count of exclusive holders, which an exclusive holder moves.
    std::uint32_t ReadCount() const;
    void WriteCount(std::uint32_t value) const;
    std::atomic<std::uint32_t>* sequence_ = nullptr;  // mapped; nullptr: read and written in the file
    std::uint32_t entered_ = 0;
};

class CShareModes {
public:
    // Tests the opens of others against (access, share) and, when they allow it, takes this
    // open's locks on lockFd (a descriptor open for reading on the file). False with
    // ERROR_SHARING_VIOLATION when another open conflicts. created: the file was made by this
    // open under the device lock, so no open that counts holds it yet (see Acquire).
    static bool Acquire(int lockFd, DWORD access, DWORD share, bool created);
    // Acquire's step for a shared read open without the lock: false when another open denies
    // reading; else takes "has read" (and "denies delete" unless share has FILE_SHARE_DELETE)
    // on fd. The caller closes fd when it must go the locked way, which gives the bytes back.
    static bool TakeSharedRead(int fd, DWORD share);
    // True when no open of the file denies delete (every open shares FILE_SHARE_DELETE).
    static bool DeleteAllowed(int fd);
    // A descriptor open for reading on the same file as fd, for the locks: fd itself when it
    // is readable (returns fd), else a new one (the caller closes it); -1 when impossible.
    static int LockDescriptorFor(int fd, bool readable);
};

}  // namespace zep::detail
