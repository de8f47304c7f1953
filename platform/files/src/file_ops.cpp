// Operations on device files and folders by name: delete, copy, move, folders, attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "device_internal.h"
#include "file_open.h"
#include "share_modes.h"
#include "zep/fileapi.h"
#include "zep/winerror.h"

namespace {

using zep::detail::CDeviceOpenLock;
using zep::detail::CFd;
using zep::detail::CShareModes;
using zep::detail::FinalLink;
using zep::detail::ResolvedPath;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Reads errno, so it must come straight after the failed call, before anything else can change
// errno.
BOOL FailFromErrno() {
    zep::SetLastErrorFromErrno(errno);
    return FALSE;
}

// An open file may be deleted or renamed only when every open of it shares delete, as on the
// device. Called under the device open lock.
bool MayRemoveName(const std::string& host) {
    // An entry that is missing or not a regular file passes here, because only regular files are
    // probed for share bytes. The caller's own rename or unlink then reports what is wrong with
    // it.
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // The probe needs a descriptor of its own, since open file description locks conflict only
    // between different descriptions. Closing it drops no lock of another open. O_NONBLOCK and
    // O_NOFOLLOW cover a name that turns into a FIFO or a link after the lstat.
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return true;  // unreadable: no open of ours can hold it either
    bool allowed = CShareModes::DeleteAllowed(fd);
    ::close(fd);
    return allowed;
}

// OtherVolume is kept apart from Failed because Move can still go on with a copy and a delete; it
// sets no last error.
enum class MoveResult { Done, Failed, OtherVolume };

MoveResult MoveFailed(DWORD error) {
    SetLastError(error);
    return MoveResult::Failed;
}

// Renames within one host file system. It checks the target first, then takes the device lock,
// asks for both names whether they may go, and renames. The lock ends with this function, which
// Move depends on: DeleteFileW takes it again, and the mutex beneath it is not recursive.
MoveResult MoveEntry(const ResolvedPath& from, const ResolvedPath& to, bool replace) {
    // A rename that changes only the case of a name: the entry stays, its name changes.
    const bool sameEntry = to.exists && to.host == from.host;
    std::string target = to.host;
    if (sameEntry) {
        // For a move of "\readme.txt" to "\README.TXT" both names resolve to the same host entry,
        // so to.host still has the old spelling. The new one is built from the last component that
        // was asked for.
        target = to.parentHost + "/" + zep::DeviceNameToHost(to.components.back());
        if (target == from.host) return MoveResult::Done;
    } else if (to.exists) {
        if (!replace) return MoveFailed(ERROR_ALREADY_EXISTS);
        struct stat st;
        // rename itself would replace a read-only file, as it looks at the folder's permissions
        // and not at the file's, so read-only targets and folders are refused here.
        if (::lstat(to.host.c_str(), &st) == 0 &&
            (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && zep::detail::IsReadOnlyMode(st.st_mode))))
            return MoveFailed(ERROR_ACCESS_DENIED);
    }
    CDeviceOpenLock deviceLock;
    // In a change of case the target is the source itself, so one look is enough.
    if (!MayRemoveName(from.host) || (to.exists && !sameEntry && !MayRemoveName(to.host)))
        return MoveFailed(ERROR_SHARING_VIOLATION);
    // Without replace the kernel tests and renames in one step. A target made by another program
    // after the exists check gives EEXIST instead of being overwritten.
    int rc = replace ? ::rename(from.host.c_str(), target.c_str())
                     : ::renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, target.c_str(),
                                   RENAME_NOREPLACE);
    if (rc == 0) return MoveResult::Done;
    if (errno == EXDEV) return MoveResult::OtherVolume;
    if (errno == EEXIST) return MoveFailed(ERROR_ALREADY_EXISTS);
    return MoveFailed(zep::Win32ErrorFromErrno(errno));
}

// Makes a rename durable: the folder that holds the new name goes to the disk.
void SyncFolder(const std::string& folder) {
    // Best effort: the rename has already happened, so a failure to open or sync the folder does
    // not turn the move into an error.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Resolves both names without following a final link, so a link is moved and not what it points
// to. The target needs only its parent to exist. MoveEntry is tried first, and only its
// OtherVolume result reaches the copy below.
BOOL Move(LPCWSTR fromName, LPCWSTR toName, bool replace, bool writeThrough) {
    auto from = zep::detail::Resolve(fromName, zep::PathResolve::Existing, FinalLink::Keep);
    if (!from) return FALSE;
    auto to = zep::detail::Resolve(toName, zep::PathResolve::ParentOnly, FinalLink::Keep);
    if (!to) return FALSE;
    if (from->isRoot || to->isRoot) return Fail(ERROR_ACCESS_DENIED);
    if (struct stat st; ::lstat(from->host.c_str(), &st) == 0 && zep::detail::IsRomMode(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    switch (MoveEntry(*from, *to, replace)) {
        case MoveResult::Done:
            if (writeThrough) SyncFolder(to->parentHost);
            return TRUE;
        case MoveResult::Failed: return FALSE;
        case MoveResult::OtherVolume: break;
    }
    // Between the device and a mount: a file moves as a copy and a delete, a folder not at all.
    struct stat st;
    // A replacing move across volumes is refused as well, because copy and delete cannot swap the
    // target in one step as rename does.
    if (replace || ::lstat(from->host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(ERROR_NOT_SUPPORTED);
    // TRUE makes the copy fail if the target exists, which keeps the no-replace rule that
    // MoveEntry applied.
    if (!CopyFileW(fromName, toName, TRUE)) return FALSE;
    if (!DeleteFileW(fromName)) {
        // Kept before the second DeleteFileW, which may set a last error of its own; the caller
        // gets the reason why the source could not be deleted.
        DWORD error = GetLastError();
        DeleteFileW(toName);
        return Fail(error);
    }
    return TRUE;
}

// Shared by both attribute queries. On false the last error is set and data has not been touched.
bool FillAttributeData(LPCWSTR name, WIN32_FILE_ATTRIBUTE_DATA* data) {
    auto resolved = zep::detail::Resolve(name, zep::PathResolve::Existing, FinalLink::Keep);
    if (!resolved) return false;
    struct stat st;
    bool link = false;
    if (!zep::detail::StatEntry(resolved->host, resolved->base, &st, &link)) {
        zep::SetLastErrorFromErrno(errno);
        return false;
    }
    data->dwFileAttributes = resolved->isRoot
                                 ? FILE_ATTRIBUTE_DIRECTORY
                                 : zep::detail::AttributesFromStat(st, resolved->hostName, link);
    data->ftCreationTime = zep::detail::CreationTimeOf(resolved->host, st);
    data->ftLastAccessTime = zep::detail::FileTimeFromTimespec(st.st_atim);
    data->ftLastWriteTime = zep::detail::FileTimeFromTimespec(st.st_mtim);
    // The size is split into two 32-bit halves: 5 GiB is 0x140000000, so high is 1 and low is
    // 0x40000000. Folders report 0 whatever the host says.
    auto size = S_ISDIR(st.st_mode) ? 0ULL : static_cast<unsigned long long>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return true;
}

}  // namespace

namespace zep::detail {

// Copies from the current offset of both descriptors up to the end of the source. On false errno
// holds the reason, and callers turn it into the last error.
bool CopyContent(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    while (true) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // write may take less than it was given: if 40000 of 65536 bytes go out, the next turn
        // sends the other 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
    }
}

}  // namespace zep::detail

extern "C" BOOL DeleteFileW(LPCWSTR name) {
    auto resolved = zep::detail::Resolve(name, zep::PathResolve::Existing, FinalLink::Keep);
    if (!resolved) return FALSE;
    if (resolved->isRoot) return Fail(ERROR_ACCESS_DENIED);
    // Taken before the checks and held past the unlink, so that no open under this lock can come
    // between the share test and the removal.
    CDeviceOpenLock deviceLock;
    struct stat st;
    if (::lstat(resolved->host.c_str(), &st) != 0) return FailFromErrno();
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // unlink needs write permission on the folder only, so the read-only attribute has to be
    // enforced by hand.
    if (S_ISREG(st.st_mode) && zep::detail::IsReadOnlyMode(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (!MayRemoveName(resolved->host)) return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(resolved->host.c_str()) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL CopyFileW(LPCWSTR fromName, LPCWSTR toName, BOOL failIfExists) {
    zep::detail::OpenRequest read;
    read.access = GENERIC_READ;
    // Sharing only reads refuses a source that is open for writing, and keeps writers out while
    // the copy runs.
    read.share = FILE_SHARE_READ;
    read.creation = OPEN_EXISTING;
    auto from = zep::detail::OpenDeviceFile(fromName, read);
    if (!from) return FALSE;
    CFd fromFd(from->fd);
    struct stat st;
    // Taken from the descriptor, so that the times and mode belong to the very file being copied,
    // even if its name changes hands.
    if (::fstat(from->fd, &st) != 0) return FailFromErrno();

    zep::detail::OpenRequest write;
    write.access = GENERIC_WRITE;
    write.share = 0;
    write.creation = failIfExists ? CREATE_NEW : CREATE_ALWAYS;
    auto to = zep::detail::OpenDeviceFile(toName, write);
    if (!to) return FALSE;
    // Owns the lock descriptor only when it is a separate one; otherwise toFd closes it, and a
    // second owner would close the same number twice.
    CFd toLockFd(to->lockFd != to->fd ? to->lockFd : -1);
    {
        CFd toFd(to->fd);
        // The copy keeps the source's last write time and read-only attribute, as on the device.
        timespec times[2] = {st.st_atim, st.st_mtim};
        // The order matters: writing moves the last write time, so the times are set after the
        // content. The mode comes last and does not affect the descriptor already open for
        // writing.
        bool copied = zep::detail::CopyContent(from->fd, to->fd) && ::futimens(to->fd, times) == 0 &&
                      (!zep::detail::IsReadOnlyMode(st.st_mode) || ::fchmod(to->fd, 0400) == 0);
        if (copied) return TRUE;
        // Done inside the block, before toFd closes its descriptor and may change errno.
        zep::SetLastErrorFromErrno(errno);
    }
    DWORD error = GetLastError();
    ::unlink(to->host.c_str());  // no half-made copy stays behind
    return Fail(error);
}

extern "C" BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return Move(from, to, false, false); }

// Flags other than these two have no effect.
extern "C" BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return Move(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0,
                (flags & MOVEFILE_WRITE_THROUGH) != 0);
}

extern "C" BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
    auto resolved = zep::detail::Resolve(name, zep::PathResolve::ParentOnly, FinalLink::Keep);
    if (!resolved) return FALSE;
    // Holds for a file of that name as well as for a folder.
    if (resolved->exists) return Fail(ERROR_ALREADY_EXISTS);
    if (::mkdir(resolved->host.c_str(), 0700) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR name) {
    auto resolved = zep::detail::Resolve(name, zep::PathResolve::Existing, FinalLink::Keep);
    if (!resolved) return FALSE;
    if (resolved->isRoot) return Fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (::lstat(resolved->host.c_str(), &st) != 0) return FailFromErrno();
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (::rmdir(resolved->host.c_str()) != 0) {
        // POSIX lets rmdir report a folder with entries by either code.
        if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        return FailFromErrno();
    }
    return TRUE;
}

extern "C" DWORD GetFileAttributesW(LPCWSTR name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!FillAttributeData(name, &data)) return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

extern "C" BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || info == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return FillAttributeData(name, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info)) ? TRUE : FALSE;
}

extern "C" BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
    // Follows a final link, unlike the attribute queries, so the change goes to the file behind
    // it.
    auto resolved = zep::detail::Resolve(name, zep::PathResolve::Existing, FinalLink::Follow);
    if (!resolved) return FALSE;
    struct stat st;
    if (::stat(resolved->host.c_str(), &st) != 0) return FailFromErrno();
    // Only READONLY is kept, in the owner's write bit; a folder keeps none.
    if (resolved->isRoot || S_ISDIR(st.st_mode)) return TRUE;
    if (zep::detail::IsRomMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    mode_t mode = st.st_mode & 07777;
    // Setting READONLY clears all three write bits, 0664 to 0444; clearing it gives back only the
    // owner's, 0444 to 0644. Other attributes are accepted and dropped.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
    if (::chmod(resolved->host.c_str(), mode) != 0) return FailFromErrno();
    return TRUE;
}
