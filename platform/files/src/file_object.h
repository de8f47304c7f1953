// An open device file behind a HANDLE.
#pragma once

#include <unistd.h>

#include "zep/handle.h"

namespace zep::detail {

class CFileObject : public CKernelObject {
public:
    CFileObject(int fd, int lockFd, DWORD access) : fd_(fd), lockFd_(lockFd), access_(access) {}
    ~CFileObject() override {
        // Closing the descriptors drops this open's share locks.
        if (lockFd_ >= 0 && lockFd_ != fd_) ::close(lockFd_);
        if (fd_ >= 0) ::close(fd_);
    }
    CFileObject(const CFileObject&) = delete;
    CFileObject& operator=(const CFileObject&) = delete;

    HandleKind Kind() const override { return HandleKind::File; }
    int Fd() const { return fd_; }
    bool CanRead() const { return (access_ & 0x80000000u) != 0; }   // GENERIC_READ
    bool CanWrite() const { return (access_ & 0x40000000u) != 0; }  // GENERIC_WRITE

private:
    int fd_;
    int lockFd_;
    DWORD access_;
};

}  // namespace zep::detail
