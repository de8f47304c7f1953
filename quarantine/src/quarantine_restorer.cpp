/*
 * Moves a file out of quarantine by way of a scratch file in the destination's folder. The .ztq is
 * opened first, so an unreadable one fails before anything is created, and its unshared handle is
 * held until the destination has been replaced. Each failure after the scratch file exists deletes
 * that file and leaves the .ztq in place.
 */
#include "quarantine_restorer.h"

#include <new>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_steps.h"
#include "quarantine_reader.h"
#include "zep/engine/scrambler.h"
#include "zep/fileapi.h"
#include "zep/handle.h"
#include "zep/text.h"

namespace zep::quarantine {

namespace {

// Names tried for the file being restored before the destination is replaced.
constexpr int RESTORE_TEMP_NAMES = 1000;

// Only these two codes mean that the next counter is worth trying; other errors end the search for
// a name.
bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

HRESULT CreateRestoreTemp(const WCHAR* destination, zep::UniqueHandle* file, std::u16string* name) {
    const std::u16string_view path(destination);
    // The separator is kept, so "\Docs\a.txt" gives "\Docs\" and the scratch name "\Docs\~zq0".
    // Without a separator, npos + 1 wraps to 0 and the folder is empty.
    const std::u16string folder(path.substr(0, path.find_last_of(u"\\/") + 1));
    for (int counter = 0; counter < RESTORE_TEMP_NAMES; ++counter) {
        *name = zep::WideFormat(u"%s~zq%d", folder.c_str(), counter);
        if (name->size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        file->reset(CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_NO_FOLLOW,
                                nullptr));
        if (*file) return S_OK;
        if (!NameTaken(GetLastError())) return ResultFromLastError();
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

// Copies the content before the trailer, unscrambled as one stream from state 0.
bool CopyUnscrambled(HANDLE source, HANDLE target, std::uint64_t size) {
    if (!SeekTo(source, 0)) return false;
    std::uint8_t state = 0;
    BYTE piece[QUARANTINE_PIECE_BYTES];
    // 1200 bytes go through in pieces of 512, 512 and 176, so the trailer that follows is never
    // copied.
    for (std::uint64_t done = 0; done < size;) {
        const auto length =
            static_cast<DWORD>(std::min<std::uint64_t>(size - done, sizeof(piece)));
        if (!ReadExact(source, piece, length)) return false;
        ScrambleBytes(piece, length, SCRAMBLE_TO_STORED, state);
        if (!WriteAll(target, piece, length)) return false;
        done += length;
    }
    return true;
}

}  // namespace

HRESULT RestoreQuarantineFile(const WCHAR* quarantineFile, const WCHAR* destination) {
    CQuarantineFileReader reader;
    HRESULT result = reader.Open(quarantineFile);
    if (result != S_OK) return result;

    zep::UniqueHandle temp;
    std::u16string tempName;
    result = CreateRestoreTemp(destination, &temp, &tempName);
    if (result != S_OK) return result;

    try {
        const bool copied = CopyUnscrambled(reader.Handle(), temp.get(), reader.ContentBytes());
        // release() gives up ownership so the handle is not closed twice. The result of the close
        // counts as part of writing, and the file has to be closed before it can be moved or
        // deleted.
        const bool closed = CloseHandle(temp.release()) != FALSE;
        if (!copied || !closed) {
            DeleteFileW(tempName.c_str());
            return E_ACCESSDENIED;
        }
        if (!MoveFileExW(tempName.c_str(), destination, MOVEFILE_REPLACE_EXISTING)) {
            // Taken before DeleteFileW, which could replace the last error.
            result = ResultFromLastError();
            DeleteFileW(tempName.c_str());
            return result;
        }
    } catch (const std::bad_alloc&) {
        // The scratch file is not left behind when memory runs out on the way.
        temp.reset();
        DeleteFileW(tempName.c_str());
        return E_OUTOFMEMORY;
    }
    // The reader's handle is unshared, so it has to be closed before the deletion. The result of
    // that deletion is not examined: the destination is already in place.
    reader.Close();
    DeleteFileW(quarantineFile);
    return S_OK;
}

}  // namespace zep::quarantine
