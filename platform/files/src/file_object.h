// An open device file behind a HANDLE. Its file pointer is kept here rather than in the
// descriptor, so that a seek costs nothing and a read or write at it is one positional call.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "zep/filehandles.h"
#include "zep/handle.h"

namespace zep::detail {

class CFileObject : public CKernelObject {
public:
    CFileObject(int fd, int lockFd, DWORD access)
        : fd_(fd), lockFd_(lockFd), access_(access), methods_(OriginalFileMethods()) {}
    ~CFileObject() override;
    CFileObject(const CFileObject&) = delete;
    CFileObject& operator=(const CFileObject&) = delete;

    HandleKind Kind() const override { return HandleKind::File; }
    int Fd() const { return fd_; }
    int LockFd() const { return lockFd_; }
    bool CanRead() const { return (access_ & 0x80000000u) != 0; }   // GENERIC_READ
    bool CanWrite() const { return (access_ & 0x40000000u) != 0; }  // GENERIC_WRITE
    std::atomic<const FileMethodRecord*>& Methods() { return methods_; }

    // An open that the file-system server made for this process and whose writes and close
    // its hooks serve: the server's handle value, 0 for a local open.
    void SetServerHandle(ULONGLONG handle) { serverHandle_ = handle; }
    ULONGLONG ServerHandle() const { return serverHandle_; }

    std::int64_t Position() const { return position_.load(std::memory_order_relaxed); }
    void SetPosition(std::int64_t position) { position_.store(position, std::memory_order_relaxed); }
    // Held from reading the file pointer to moving it, so that threads sharing the handle take
    // turns at it as they did with the descriptor's own pointer.
    std::unique_lock<std::mutex> LockPosition() { return std::unique_lock(positionLock_); }

private:
    std::atomic<std::int64_t> position_{0};
    std::mutex positionLock_;
    int fd_;
    int lockFd_;
    DWORD access_;
    std::atomic<const FileMethodRecord*> methods_;
    ULONGLONG serverHandle_ = 0;
};

}  // namespace zep::detail
