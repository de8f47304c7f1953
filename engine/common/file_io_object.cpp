#include "zep/engine/io_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zep/fileapi.h"
#include "zep/winerror.h"

int FileIoObject::Open(const WCHAR* name, DWORD access, DWORD creation) {
    return OpenWith(name, access, creation, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
}

int FileIoObject::OpenWith(const WCHAR* name, DWORD access, DWORD creation, DWORD share, DWORD flags) {
    file_.reset();
    ahead_.valid = false;
    readOnly_ = (access & GENERIC_WRITE) == 0;
    if (name == nullptr) return static_cast<int>(ERROR_INVALID_PARAMETER);
    HANDLE handle = CreateFileW(name, access, share, nullptr, creation, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) return ZEP_RC_ACCESS_DENIED;
        // A failure without a code still must not read as success.
        return error == ERROR_SUCCESS ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
    }
    file_.reset(handle);
    return ZEP_RC_OK;
}

int FileIoObject::SeekTo(DWORD offset) {
    // The high part is given so that offsets from 2 GiB on are not taken as negative.
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(Handle(), static_cast<LONG>(offset), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return ZEP_RC_IO_FAILURE;
    return ZEP_RC_OK;
}

namespace {

int ReadFailure() {
    return GetLastError() == ERROR_HANDLE_EOF ? ZEP_RC_END_OF_OBJECT : ZEP_RC_IO_FAILURE;
}

}  // namespace

int FileIoObject::FillReadAhead(DWORD offset) {
    if (!ahead_.bytes) ahead_.bytes.reset(new (std::nothrow) BYTE[kReadAheadBytes]);
    if (!ahead_.bytes) return ZEP_RC_NO_MEMORY;
    ahead_.valid = false;
    if (SeekTo(offset) != ZEP_RC_OK) return ZEP_RC_IO_FAILURE;
    DWORD read = 0;
    if (!ReadFile(Handle(), ahead_.bytes.get(), kReadAheadBytes, &read, nullptr)) return ReadFailure();
    ahead_.start = offset;
    ahead_.length = read;
    ahead_.valid = true;
    return ZEP_RC_OK;
}

int FileIoObject::ReadAheadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) {
    const DWORD end = ahead_.start + ahead_.length;
    const bool atEndOfFile = ahead_.length < kReadAheadBytes;
    if (!ahead_.valid || offset < ahead_.start || offset > end || (offset + length > end && !atEndOfFile)) {
        const int rc = FillReadAhead(offset);
        if (rc != ZEP_RC_OK) return rc;
    }
    const DWORD served = std::min(length, ahead_.start + ahead_.length - offset);
    std::memcpy(buffer, ahead_.bytes.get() + (offset - ahead_.start), served);
    // The file position stays where a read of its own would have left it.
    if (SeekTo(offset + served) != ZEP_RC_OK) return ZEP_RC_IO_FAILURE;
    *count = served;
    return ZEP_RC_OK;
}

int FileIoObject::ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (length == 0 || buffer == nullptr || count == nullptr) return ZEP_RC_BAD_ARGUMENT;
    if (readOnly_ && length <= kReadAheadBytes && offset <= 0xFFFFFFFFu - kReadAheadBytes) {
        const int rc = ReadAheadAt(offset, buffer, length, count);
        if (rc != ZEP_RC_NO_MEMORY) return rc;
    }
    if (SeekTo(offset) != ZEP_RC_OK) return ZEP_RC_IO_FAILURE;
    DWORD read = 0;
    if (!ReadFile(Handle(), buffer, length, &read, nullptr)) return ReadFailure();
    *count = read;
    return ZEP_RC_OK;
}

int FileIoObject::WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (length == 0 || buffer == nullptr || count == nullptr) return ZEP_RC_BAD_ARGUMENT;
    if (SeekTo(offset) != ZEP_RC_OK) return ZEP_RC_IO_FAILURE;
    DWORD written = 0;
    if (!WriteFile(Handle(), buffer, length, &written, nullptr)) return ZEP_RC_IO_FAILURE;
    *count = written;
    return ZEP_RC_OK;
}

int FileIoObject::Read(void* buffer, DWORD length) {
    if (length == 0 || buffer == nullptr) return ZEP_RC_BAD_ARGUMENT;
    DWORD read = 0;
    if (!ReadFile(Handle(), buffer, length, &read, nullptr)) return ReadFailure();
    return ZEP_RC_OK;
}

int FileIoObject::Write(const void* buffer, DWORD length) {
    if (length == 0 || buffer == nullptr) return ZEP_RC_BAD_ARGUMENT;
    DWORD written = 0;
    if (!WriteFile(Handle(), buffer, length, &written, nullptr)) return ZEP_RC_IO_FAILURE;
    return ZEP_RC_OK;
}

int FileIoObject::GetSize(DWORD* size) {
    if (size == nullptr) return ZEP_RC_BAD_ARGUMENT;
    // A file opened for reading only is sized by its read-ahead from the start when that comes
    // back short, as a file gives less than asked only at its end: a small file is then sized
    // and read by one read. The file position stays where it was.
    if (readOnly_ && !ahead_.valid) {
        LONG high = 0;
        SetLastError(ERROR_SUCCESS);
        const DWORD position = SetFilePointer(Handle(), 0, &high, FILE_CURRENT);
        if (position != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS) {
            FillReadAhead(0);  // when it fails, the size is taken from the file below
            SetFilePointer(Handle(), static_cast<LONG>(position), &high, FILE_BEGIN);
        }
    }
    // A window that starts past the end (empty) says only that the end lies before it.
    if (readOnly_ && ahead_.valid && ahead_.length < kReadAheadBytes && (ahead_.length > 0 || ahead_.start == 0)) {
        *size = ahead_.start + ahead_.length;
        return ZEP_RC_OK;
    }
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(Handle(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return ZEP_RC_IO_FAILURE;
    *size = high != 0 ? 0xFFFFFFFFu : low;
    return ZEP_RC_OK;
}

int FileIoObject::SetSize(DWORD size) {
    if (SeekTo(size) != ZEP_RC_OK) return ZEP_RC_IO_FAILURE;
    // A failed truncation must not be reported as done: callers cut cured files with it.
    if (!SetEndOfFile(Handle())) return ZEP_RC_IO_FAILURE;
    return ZEP_RC_OK;
}

int FileIoObject::Close() {
    file_.reset();
    ahead_.valid = false;
    return ZEP_RC_OK;
}
