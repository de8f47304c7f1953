#include "share_modes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "device_internal.h"
#include "zep/fileapi.h"
#include "zep/winerror.h"

namespace zep::detail {
namespace {

// Lock bytes sit far beyond any real content, so they never meet a caller's own locks.
constexpr off_t kShareLockBase = 0x7FFFFFFF00000000LL;
enum ShareByte : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3, kDeniesDelete = 4 };

std::mutex g_threads;

// A lock of type on one share byte.
struct flock ShareByteLock(short type, off_t byte) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    return lock;
}

bool OthersHold(int fd, off_t byte) {
    struct flock probe = ShareByteLock(F_WRLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

void Take(int fd, off_t byte) {
    struct flock lock = ShareByteLock(F_RDLCK, byte);
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

CDeviceOpenLock::CDeviceOpenLock() : threads_(g_threads) {
    std::string path = LayerFolder() + "/share.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && errno == ENOENT) {  // the layer's folder was removed: make it again
        ::mkdir(LayerFolder().c_str(), 0700);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

CDeviceOpenLock::~CDeviceOpenLock() {
    if (fd_ >= 0) ::close(fd_);  // drops the flock
}

bool CShareModes::Acquire(int fd, DWORD access, DWORD share) {
    const bool wantsRead = (access & GENERIC_READ) != 0;
    const bool wantsWrite = (access & GENERIC_WRITE) != 0;
    // An open that neither reads nor writes (attribute queries) takes part in no sharing.
    if (!wantsRead && !wantsWrite) return true;
    const bool deniesRead = (share & FILE_SHARE_READ) == 0;
    const bool deniesWrite = (share & FILE_SHARE_WRITE) == 0;
    const bool deniesDelete = (share & FILE_SHARE_DELETE) == 0;

    bool conflict = (wantsRead && OthersHold(fd, kDeniesRead)) ||
                    (wantsWrite && OthersHold(fd, kDeniesWrite)) ||
                    (deniesRead && OthersHold(fd, kHasRead)) ||
                    (deniesWrite && OthersHold(fd, kHasWrite));
    if (conflict) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    // A host file system without such locks (some network or FUSE mounts) still opens its
    // files; their opens then take no part in sharing.
    if (wantsRead) Take(fd, kHasRead);
    if (wantsWrite) Take(fd, kHasWrite);
    if (deniesRead) Take(fd, kDeniesRead);
    if (deniesWrite) Take(fd, kDeniesWrite);
    if (deniesDelete) Take(fd, kDeniesDelete);
    return true;
}

bool CShareModes::DeleteAllowed(int fd) { return !OthersHold(fd, kDeniesDelete); }

int CShareModes::LockDescriptorFor(int fd, bool readable) {
    if (readable) return fd;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace zep::detail
