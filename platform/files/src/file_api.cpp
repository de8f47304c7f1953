// CreateFileW and the operations on an open file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "device_internal.h"
#include "file_object.h"
#include "file_open.h"
#include "zep/devmgr.h"
#include "zep/fileapi.h"
#include "zep/filehandles.h"
#include "zep/filesys_calls.h"
#include "zep/winerror.h"

namespace {

using zep::detail::CFileObject;

// Opens device files and reads, writes, seeks, resizes and times them over POSIX descriptors. An
// open, made here or by the file-system server, yields descriptors that a CFileObject takes over
// and the handle table keeps; later calls look that object up from the handle and hold a
// shared_ptr to it while they work. The file pointer lives in the object, so calls that use it
// take the position lock first and hand explicit offsets to pread and pwrite. Failures go out
// through the last error, translated from errno where a host call failed.
std::shared_ptr<CFileObject> FileFromHandle(HANDLE file) {
    return zep::LookupHandleAs<CFileObject>(file, zep::HandleKind::File);
}

// Reads errno, so call it straight after the failed host call, before anything else can overwrite
// it.
BOOL FailFromErrno() {
    zep::SetLastErrorFromErrno(errno);
    return FALSE;
}

// A write at the file pointer (offset nullptr: it takes its turn at the pointer, writes there
// and moves it) or at the offset (the pointer stays); a hooked handle's write goes to the server
// at that place, or is made here when no server answers.
BOOL WriteAt(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, const ULONGLONG* offset) {
    if (written != nullptr) *written = 0;
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && toWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stays empty for a write at an explicit offset. Once taken it is held until return, so two
    // threads writing at the pointer cannot both start from the same position.
    std::unique_lock<std::mutex> turn;
    ULONGLONG at = 0;
    if (offset == nullptr) {
        turn = file->LockPosition();
        at = static_cast<ULONGLONG>(file->Position());
    } else {
        at = *offset;
    }
    DWORD total = 0;
    BOOL ok = TRUE;
    std::optional<BOOL> remote;
    // An empty optional means no server answered and the write is made below; one with a value is
    // final, even when that value is FALSE.
    if (file->ServerHandle() != 0) remote = zep::server::RemoteWriteFile(file->ServerHandle(), buffer, toWrite, &total, &at);
    if (remote) {
        ok = *remote;
    } else {
        // The remote call was given the address of total, so the local write starts its count
        // afresh.
        total = 0;
        while (total < toWrite) {
            const char* from = static_cast<const char*>(buffer) + total;
            // pwrite may take fewer bytes than asked, so each pass continues at at + total: 10
            // bytes at offset 100, of which 4 are taken first, leave 6 to write at 104.
            ssize_t n = ::pwrite(file->Fd(), from, toWrite - total, static_cast<off_t>(at + total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = FailFromErrno();
                break;
            }
            total += static_cast<DWORD>(n);
        }
    }
    // Also reached after a failed pwrite: bytes that went out before the error still move the
    // pointer and are reported in written.
    if (offset == nullptr) file->SetPosition(static_cast<std::int64_t>(at + total));
    if (written != nullptr) *written = total;
    return ok;
}

// An open the file-system server made for us: its descriptors become a handle of this process.
HANDLE AdoptServerOpen(const zep::server::RemoteOpen& remote, DWORD access) {
    if (remote.fd < 0) {
        SetLastError(remote.lastError);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<CFileObject> object;
    try {
        object = std::make_shared<CFileObject>(remote.fd, remote.lockFd, access);
    } catch (const std::bad_alloc&) {
        // No object owns the descriptors yet when make_shared throws, so this one on the stack
        // takes them and its destructor closes them.
        CFileObject closer(remote.fd, remote.lockFd, access);
        closer.SetServerHandle(remote.serverHandle);  // the server's close still runs
        throw;
    }
    object->SetServerHandle(remote.serverHandle);
    HANDLE handle = zep::InsertHandle(std::move(object));
    SetLastError(remote.lastError);
    return handle;
}

// Indexed by method number: 0 closes, 2 reads, 3 writes and 13 writes at an offset; the other
// slots are null, so test a slot before calling it. The casts erase the signatures, and a caller
// must cast back to the function's real type.
const FARPROC kFileMethods[FILE_METHOD_COUNT] = {
    reinterpret_cast<FARPROC>(&CloseHandle), nullptr, reinterpret_cast<FARPROC>(&ReadFile),
    reinterpret_cast<FARPROC>(&WriteFile), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, reinterpret_cast<FARPROC>(&WriteFileWithSeek)};
const FileMethodRecord kFileMethodRecord{kFileMethods, FILE_METHOD_COUNT, 1, 0};

}  // namespace

namespace zep {

const FileMethodRecord* OriginalFileMethods() { return &kFileMethodRecord; }

// Fills data with borrowed pointers that do not prolong the object's life. A null data is reported
// as ERROR_INVALID_HANDLE too.
bool ResolveFileHandle(HANDLE file, FileHandleData* data) {
    auto object = FileFromHandle(file);
    if (!object || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The handle table keeps the object alive while the handle is open.
    data->object = object.get();
    // This is the address of the handle's atomic slot, not of the record in it, so a record stored
    // there later is seen through the same pointer.
    data->record = &object->Methods();
    return true;
}

// Lends the descriptors: the object still owns and closes them, so the caller must not. Both out
// pointers must be non-null, and they stay untouched on failure.
bool FileHandleDescriptors(HANDLE file, int* fd, int* lockFd) {
    auto object = FileFromHandle(file);
    if (!object) return false;
    *fd = object->Fd();
    *lockFd = object->LockFd();
    return true;
}

namespace detail {

// Runs when the last shared_ptr goes, so a call still working on the file keeps the descriptors
// open. Both members may hold the same number, which is closed just once; a second close could hit
// a descriptor another thread has just received.
CFileObject::~CFileObject() {
    // Closing the descriptors drops this open's share locks.
    if (lockFd_ >= 0 && lockFd_ != fd_) ::close(lockFd_);
    if (fd_ >= 0) ::close(fd_);
    // The server's copy of the open goes last, so that its close hook finds the file closed.
    if (serverHandle_ != 0) server::RemoteCloseFile(serverHandle_);
}

}  // namespace detail
}  // namespace zep

// Stream device names are taken first, then the server if the file set is hooked, then the local
// open. A server that gives no answer falls through to the local open, but its refusal is final.
extern "C" HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                              DWORD creation, DWORD flags, HANDLE) {
    // Running out of memory is a failed open, never an exception out of the layer.
    try {
        if (zep::IsStreamDeviceName(name)) return zep::CreateStreamDeviceFile(name, access, share);
        zep::detail::OpenRequest request;
        request.access = access;
        request.share = share;
        request.creation = creation;
        request.flags = flags;
        if (zep::server::FileSetHooked()) {
            auto remote = zep::server::RemoteCreateFile(name, access, share, creation, flags);
            if (remote) return AdoptServerOpen(*remote, access);
        }
        auto opened = zep::detail::OpenDeviceFile(name, request);
        if (!opened) return INVALID_HANDLE_VALUE;
        DWORD error = GetLastError();  // ERROR_ALREADY_EXISTS after opening an existing file
        std::shared_ptr<CFileObject> object;
        try {
            object = std::make_shared<CFileObject>(opened->fd, opened->lockFd, access);
        } catch (const std::bad_alloc&) {
            CFileObject closer(opened->fd, opened->lockFd, access);  // gives the descriptors back
            throw;
        }
        HANDLE handle = zep::InsertHandle(std::move(object));
        // Restored last, because making the object and inserting the handle may change the last
        // error that the open left for the caller.
        SetLastError(error);
        return handle;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

// Reads at the file pointer and holds its lock until the pointer has moved. At or past the end
// pread gives 0, which ends the loop as success with a count of 0.
extern "C" BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    if (read != nullptr) *read = 0;
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && toRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto turn = file->LockPosition();
    const std::int64_t position = file->Position();
    DWORD total = 0;
    while (total < toRead) {
        const DWORD want = toRead - total;
        ssize_t n = ::pread(file->Fd(), static_cast<char*>(buffer) + total, want, position + total);
        if (n < 0 && errno == EINTR) continue;
        // Leaves before SetPosition, so after an error the pointer stays put and read still says
        // 0, even if an earlier pass filled part of the buffer.
        if (n < 0) return FailFromErrno();
        total += static_cast<DWORD>(n);
        // A regular file gives less than asked only at its end: success with a short count.
        if (static_cast<DWORD>(n) < want) break;
    }
    file->SetPosition(position + total);
    if (read != nullptr) *read = total;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    return WriteAt(handle, buffer, toWrite, written, nullptr);
}

extern "C" DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
    auto file = FileFromHandle(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part, both halves form one signed 64-bit distance. The low half passes through
    // DWORD so that its sign bit does not spread upwards: high -1 with low -16 gives -16. Without
    // a high part, distance is itself signed.
    long long move = distanceHigh != nullptr
                         ? static_cast<long long>((static_cast<unsigned long long>(
                                                       static_cast<DWORD>(*distanceHigh))
                                                   << 32) |
                                                  static_cast<DWORD>(distance))
                         : static_cast<long long>(distance);
    const auto turn = file->LockPosition();
    long long origin = 0;
    if (method == FILE_CURRENT) {
        origin = file->Position();
    } else if (method == FILE_END) {
        struct stat st;
        // The -1 carries a failed fstat to the check below, which still needs its errno.
        origin = ::fstat(file->Fd(), &st) == 0 ? st.st_size : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (origin < 0) {
        zep::SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    long long target = origin + move;
    // Before the start, or (without a high part to answer in) beyond 32 bits: refused.
    if (target < 0 || (distanceHigh == nullptr && target > 0xFFFFFFFFLL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // A target past the end is accepted and does not grow the file; a later write there leaves a
    // gap that reads as zeros.
    file->SetPosition(target);
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(target >> 32);
    SetLastError(ERROR_SUCCESS);  // callers tell a real 0xFFFFFFFF from a failure by this
    return static_cast<DWORD>(target);
}

extern "C" DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    auto file = FileFromHandle(handle);
    if (!file) return INVALID_FILE_SIZE;
    struct stat st;
    if (::fstat(file->Fd(), &st) != 0) {
        zep::SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<unsigned long long>(st.st_size);
    // A size of 5368709120 bytes (0x140000000) gives 1 here and returns 0x40000000.
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A real size can have the same low half as INVALID_FILE_SIZE, so success must clear the last
    // error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

extern "C" BOOL SetEndOfFile(HANDLE handle) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Keeps the pointer from moving between reading it and cutting or extending the file to it.
    const auto turn = file->LockPosition();
    if (::ftruncate(file->Fd(), static_cast<off_t>(file->Position())) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE handle) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    if (::fsync(file->Fd()) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* access, FILETIME* write) {
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    struct stat st;
    if (::fstat(file->Fd(), &st) != 0) return FailFromErrno();
    if (creation != nullptr) *creation = zep::detail::CreationTimeOfFd(file->Fd(), st);
    if (access != nullptr) *access = zep::detail::FileTimeFromTimespec(st.st_atim);
    if (write != nullptr) *write = zep::detail::FileTimeFromTimespec(st.st_mtim);
    return TRUE;
}

extern "C" BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* access,
                            const FILETIME* write) {
    // The host keeps no settable creation time; it stays as it is.
    auto file = FileFromHandle(handle);
    if (!file) return FALSE;
    timespec times[2];
    // UTIME_OMIT makes futimens leave that time alone, so a null pointer means unchanged.
    times[0] = access != nullptr ? zep::detail::TimespecFromFileTime(*access)
                                 : timespec{0, UTIME_OMIT};
    times[1] = write != nullptr ? zep::detail::TimespecFromFileTime(*write)
                                : timespec{0, UTIME_OMIT};
    if (::futimens(file->Fd(), times) != 0) return FailFromErrno();
    return TRUE;
}

extern "C" BOOL WriteFileWithSeek(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*,
                                  DWORD offsetLow, DWORD offsetHigh) {
    const ULONGLONG offset = (static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow;
    return WriteAt(handle, buffer, toWrite, written, &offset);
}
