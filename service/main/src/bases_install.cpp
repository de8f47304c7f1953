#include "bases_install.h"

#include "file_in_use.h"

#include <mutex>
#include <string>
#include <vector>

#include "zep/engine/bases_file.h"
#include "zep/engine/file_replace.h"
#include "zep/engine/io_object.h"
#include "zep/engine/zep_codes.h"
#include "zep/fileapi.h"
#include "zep/handle.h"

namespace zep::service {
namespace {

constexpr DWORD kCopyChunk = 64 * 1024;
constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// A whole copy that is on disk before it returns: the rename that follows must never publish a
// file whose bytes are still in flight.
bool CopyDurably(const WCHAR* from, const WCHAR* to) {
    UniqueHandle source(CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!source) return false;
    UniqueHandle target(CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) return false;
    std::vector<BYTE> buffer(kCopyChunk);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source.get(), buffer.data(), kCopyChunk, &read, nullptr)) return false;
        if (read == 0) break;
        DWORD written = 0;
        if (!WriteFile(target.get(), buffer.data(), read, &written, nullptr) || written != read) return false;
    }
    return FlushFileBuffers(target.get()) != FALSE;
}

// The file monitor may still be scanning a file this code just wrote.
void Remove(const std::u16string& path) {
    RetryWhileInUse([&] { return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; });
}

bool Exists(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool IsUsableBasesFile(const WCHAR* path) {
    FileIoObject file;
    if (file.Open(path, GENERIC_READ, OPEN_EXISTING) != ZEP_RC_OK) return false;
    if (!CheckBasesChecksum(&file)) return false;
    BasesContent content;
    return LoadBasesFile(&file, &content) == ZEP_RC_OK;
}

HRESULT InstallBases(const WCHAR* download, const WCHAR* basesPath, const std::function<HRESULT()>& reload) {
    if (!download || !basesPath || !*basesPath) return E_FAIL;
    // Two updates may run at once: the file beside the bases and the copy of the old ones have
    // one name each, so one install at a time, up to its reload's outcome.
    static std::mutex installing;
    std::lock_guard hold(installing);
    const std::u16string temp = ReplacementTempPath(basesPath);
    if (!CopyDurably(download, temp.c_str())) {
        Remove(temp);
        return E_FAIL;
    }
    // The copy is what gets renamed over the bases, so the copy is what is checked: the download
    // could be changed between a check of it and the copy.
    if (!IsUsableBasesFile(temp.c_str())) {
        Remove(temp);
        return ZEP_E_INVALID_BASES;
    }
    const std::u16string backup = std::u16string(basesPath) + kBasesBackupSuffix;
    const bool hadBases = Exists(basesPath);
    // Without a copy of the old bases there would be no way back from a failed reload.
    if (hadBases && !CopyDurably(basesPath, backup.c_str())) {
        Remove(temp);
        Remove(backup);
        return E_FAIL;
    }
    if (!RetryWhileInUse([&] { return MoveFileExW(temp.c_str(), basesPath, kReplace); })) {
        Remove(temp);
        if (hadBases) Remove(backup);
        return E_FAIL;
    }
    HRESULT reloaded = reload ? reload() : S_OK;
    if (!hadBases) return reloaded;
    if (FAILED(reloaded)) {
        // The engine keeps what it had loaded; the file goes back to match it.
        RetryWhileInUse([&] { return MoveFileExW(backup.c_str(), basesPath, kReplace); });
    } else {
        Remove(backup);
    }
    return reloaded;
}

}  // namespace zep::service
