#include "file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base_folders.h"
#include "device_internal.h"
#include "share_modes.h"
#include "zep/winerror.h"

namespace zep::detail {
namespace {

// Truncates an open file even when the handle was opened for reading only (CREATE_ALWAYS
// with GENERIC_READ).
bool Truncate(int fd, bool writable) {
    if (writable) return ::ftruncate(fd, 0) == 0;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int writer = ::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (writer < 0) return false;
    bool done = ::ftruncate(writer, 0) == 0;
    ::close(writer);
    return done;
}

std::nullopt_t FailFromErrno() {
    SetLastErrorFromErrno(errno);
    return std::nullopt;
}

// Undoes a half-made open: closes what was opened and removes a file this open created.
class CFailGuard {
public:
    CFailGuard(OpenedFile& file, const std::string& host) : file_(file), host_(host) {}
    ~CFailGuard() {
        if (done_) return;
        if (file_.lockFd >= 0 && file_.lockFd != file_.fd) ::close(file_.lockFd);
        if (file_.fd >= 0) ::close(file_.fd);
        if (created_) ::unlink(host_.c_str());
    }
    void Created() { created_ = true; }
    void Done() { done_ = true; }

private:
    OpenedFile& file_;
    const std::string& host_;
    bool created_ = false;
    bool done_ = false;
};

}  // namespace

std::optional<OpenedFile> OpenDeviceFile(LPCWSTR name, const OpenRequest& request) {
    const DWORD creation = request.creation;
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING ||
        (creation == TRUNCATE_EXISTING && (request.access & GENERIC_WRITE) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const bool noFollow = (request.flags & FILE_FLAG_OPEN_NO_FOLLOW) != 0;
    const bool mustExist = creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING;
    auto components = SplitDevicePath(name);
    if (!components) return std::nullopt;

    const bool wantsRead = (request.access & GENERIC_READ) != 0;
    const bool wantsWrite = (request.access & GENERIC_WRITE) != 0;
    bool readable = wantsRead || (wantsWrite && request.readForLocks);
    int flags = O_CLOEXEC | O_NONBLOCK;  // no open ever waits on a FIFO in the device
    if (noFollow) flags |= O_NOFOLLOW;
    if (request.append) flags |= O_APPEND;
    if (request.flags & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    auto accessFlags = [&](bool read) {
        return wantsWrite ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    };
    const mode_t createMode = (request.flags & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    // Every open resolves its path beneath the device root or its mount, so that a link on
    // the way never leads out of it, also one swapped in after the path was looked at.
    auto openIn = [&](const CBaseFolder& folder, const std::string& relative, int extra, mode_t mode,
                      bool noSymlinks) {
        int fd = OpenBeneath(folder, relative, flags | accessFlags(readable) | extra, mode, noSymlinks);
        if (fd < 0 && errno == EACCES && readable && !wantsRead) {
            readable = false;
            fd = OpenBeneath(folder, relative, flags | accessFlags(false) | extra, mode, noSymlinks);
        }
        return fd;
    };
    auto fail = [&](int error) -> std::nullopt_t {
        if (error == EXDEV) SetLastError(ERROR_ACCESS_DENIED);  // a link leading out
        else if (error == ENOENT && mustExist) SetLastError(ERROR_FILE_NOT_FOUND);
        else SetLastErrorFromErrno(error);
        return std::nullopt;
    };

    std::string host;
    std::optional<CDeviceOpenLock> deviceLock;
    OpenedFile file;
    CFailGuard guard(file, host);
    const auto mounts = CurrentMounts();
    const CDeviceOpenLock::Mode lockMode = CDeviceOpenLock::ModeFor(request.access, request.share, creation);

    // An existing file by its name as given: one open, no lookup. Any link on the way (even
    // one inside the device, which RESOLVE_BENEATH refuses when absolute) and any other case
    // of a name go the long way below. A shared read open tries it first without the device
    // lock (see share_modes.h); what that cannot settle at once is tried again under the lock.
    const PathStart start = StartOf(*components, *mounts);
    if (creation != CREATE_NEW && start.first < components->size()) {
        if (auto folder = BaseFolder(start.base, mounts)) {
            const std::string relative = ExactHostPath(*components, start.first);
            CDeviceOpenLock::UnlockedRead unlocked;
            bool lockFree = lockMode == CDeviceOpenLock::Mode::SharedReadOpen &&
                            CDeviceOpenLock::BeginUnlockedRead(&unlocked);
            while (true) {
                if (!lockFree) deviceLock.emplace(lockMode);
                file.fd = openIn(*folder, relative, 0, 0, noFollow);
                if (file.fd < 0) {
                    if (errno != ENOENT && errno != ENOTDIR && errno != EXDEV && errno != ELOOP &&
                        errno != ENAMETOOLONG)
                        return fail(errno);
                    deviceLock.reset();
                    break;
                }
                file.existed = true;
                host = start.base + "/" + relative;
                if (!lockFree) break;
                // Settled only when no exclusive holder came in between the open and the bytes.
                if (CShareModes::TakeSharedRead(file.fd, request.share) &&
                    CDeviceOpenLock::NoHolderSince(unlocked)) {
                    struct stat st;
                    if (::fstat(file.fd, &st) != 0) return FailFromErrno();
                    if (!S_ISREG(st.st_mode)) {
                        SetLastError(ERROR_ACCESS_DENIED);  // a folder, device or FIFO
                        return std::nullopt;
                    }
                    file.lockFd = file.fd;
                    file.host = host;
                    guard.Done();
                    SetLastError(ERROR_SUCCESS);
                    return file;
                }
                ::close(file.fd);  // gives its share bytes back
                file.fd = -1;
                lockFree = false;
            }
        }
    }

    if (file.fd < 0) {
        auto resolved = ResolveComponents(*components, *mounts,
                                          mustExist ? PathResolve::Existing : PathResolve::ParentOnly,
                                          noFollow ? FinalLink::Keep : FinalLink::Follow);
        if (!resolved) return std::nullopt;
        if (resolved->isRoot) {  // the device root or a mount point: a folder
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        host = resolved->host;
        const std::string& base = resolved->base;
        if (host.size() <= base.size() + 1 || !IsInside(host, base)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        const std::string relative = host.substr(base == "/" ? 1 : base.size() + 1);
        auto folder = BaseFolder(base, mounts);
        if (!folder) return fail(errno);
        bool renewed = false;  // the cached folder was checked after a miss
        auto renewOnce = [&] {
            if (renewed) return false;
            renewed = true;
            return RenewBaseFolder(base, folder);
        };
        deviceLock.emplace(lockMode);
        for (int attempt = 0; attempt < 8 && file.fd < 0; ++attempt) {
            if (creation != OPEN_EXISTING && creation != TRUNCATE_EXISTING) {
                file.fd = openIn(*folder, relative, O_CREAT | O_EXCL, createMode, false);
                if (file.fd >= 0) {
                    guard.Created();
                    break;
                }
                if (errno == ENOENT && renewOnce()) continue;
                if (errno != EEXIST) return fail(errno);
                if (creation == CREATE_NEW) {
                    SetLastError(ERROR_FILE_EXISTS);
                    return std::nullopt;
                }
            }
            file.fd = openIn(*folder, relative, 0, 0, false);
            if (file.fd >= 0) {
                file.existed = true;
                break;
            }
            if (errno == ENOENT && renewOnce()) continue;
            // Deleted between the two opens: try the create again.
            if (errno != ENOENT || mustExist) return fail(errno);
        }
        if (file.fd < 0) {  // the name kept appearing and vanishing under us
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
    }

    struct stat st;
    if (::fstat(file.fd, &st) != 0) return FailFromErrno();
    if (!S_ISREG(st.st_mode) || (file.existed && wantsWrite && IsReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);  // folders, devices, FIFOs; read-only files
        return std::nullopt;
    }
    // O_NONBLOCK, which kept the open from waiting on a FIFO, changes nothing for a regular file.

    file.lockFd = CShareModes::LockDescriptorFor(file.fd, readable);
    if (file.lockFd >= 0 && !CShareModes::Acquire(file.lockFd, request.access, request.share, !file.existed))
        return std::nullopt;
    if (file.existed && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) &&
        !Truncate(file.fd, wantsWrite))
        return FailFromErrno();
    file.host = host;  // may throw: before Done, so the guard still undoes the open
    guard.Done();
    SetLastError(file.existed && (creation == OPEN_ALWAYS || creation == CREATE_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return file;
}

}  // namespace zep::detail
