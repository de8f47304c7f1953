/*
 * Wraps the Win32 file calls so that partial transfers and ambiguous return values become a plain
 * true or false, with the reason left in the last error. The two result functions at the end turn
 * that error into an HRESULT and must run before another call can overwrite it.
 */
#include "file_steps.h"

#include "zep/fileapi.h"
#include "zep/winerror.h"

namespace zep::quarantine {

bool SeekTo(HANDLE file, std::uint64_t offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    // 0xFFFFFFFF is both the failure value and a valid low half, as for offset 4294967295.
    // Clearing the last error first lets the test below tell them apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<DWORD>(offset)), &high,
                                     FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

bool SizeOf(HANDLE file, std::uint64_t* size) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
    *size = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

bool ReadExact(HANDLE file, void* buffer, DWORD length) {
    DWORD done = 0;
    while (done < length) {
        DWORD read = 0;
        if (!ReadFile(file, static_cast<BYTE*>(buffer) + done, length - done, &read, nullptr))
            return false;
        // ReadFile succeeds with 0 bytes at the end of the file; without this exit the loop would
        // never finish.
        if (read == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        done += read;
    }
    return true;
}

bool WriteAll(HANDLE file, const void* buffer, DWORD length) {
    DWORD done = 0;
    while (done < length) {
        DWORD written = 0;
        if (!WriteFile(file, static_cast<const BYTE*>(buffer) + done, length - done, &written,
                       nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

HRESULT ResultFromLastError() {
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    return result != S_OK ? result : E_FAIL;
}

// A code such as 5 stays positive, so SUCCEEDED would accept it; callers have to compare with
// S_OK.
HRESULT RawLastError() {
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? static_cast<HRESULT>(code) : E_FAIL;
}

}  // namespace zep::quarantine
