/*
 * Turns caller-supplied or default locations into the stored bases path and temp folder, and
 * removes a folder tree. Both setters build a local candidate, check it, and take pathLock only to
 * store the finished string, so readers never see a half-built path. Empty or null input selects a
 * default.
 */
#include "sdk_paths.h"

#include "scanning_process.h"
#include "sdk_state.h"
#include "zep/engine/io_object.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/text.h"

namespace zepe {

namespace {

bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Checks and completes a candidate path: a folder gets "\dwt.set"; the file must exist.
HRESULT CompleteBasesPath(std::u16string* path) {
    const DWORD attributes = GetFileAttributesW(path->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return E_INVALIDARG;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *path += u"\\dwt.set";
        // The suffix adds 8 characters, so the limit is tested again: a folder of 253 just fits at
        // 261, one of 254 does not.
        if (path->size() > SDK_PATH_CHARS) return E_INVALIDARG;
    }
    if (!Exists(*path)) return ZEP_E_INVALID_BASES;
    return S_OK;
}

}  // namespace

HRESULT SetBasesPath(const WCHAR* path) {
    std::u16string candidate;
    if (path && path[0]) {
        candidate = path;
        if (candidate.size() > SDK_PATH_CHARS) return E_INVALIDARG;
        if (!Exists(candidate)) return ZEP_E_INVALID_BASES;
        // Dropped because CompleteBasesPath adds its own backslash; a lone root backslash is kept
        // so the path does not become empty.
        if (candidate.size() > 1 && candidate.back() == u'\\') candidate.pop_back();
    } else {
        WCHAR module[SDK_PATH_CHARS + 1] = {};
        const DWORD length = GetModuleFileNameW(zep::CurrentModule(), module, SDK_PATH_CHARS + 1);
        // A length above the limit means the name filled the whole buffer and may be cut off.
        if (length == 0 || length > SDK_PATH_CHARS) return E_FAIL;
        candidate = module;
        // Keeps the folder with its backslash: "\Windows\zepe.dll" becomes "\Windows\", then
        // "\Windows\bases\dwt.set".
        candidate.erase(candidate.find_last_of(u'\\') + 1);
        candidate += u"bases\\dwt.set";
    }
    // Nothing is replaced until the whole path is good: a failure keeps the previous one.
    const HRESULT completed = CompleteBasesPath(&candidate);
    if (completed != S_OK) return completed;
    std::lock_guard<std::mutex> hold(Sdk().pathLock);
    Sdk().basesPath = candidate;
    return S_OK;
}

HRESULT SetTempFolder(const WCHAR* folder) {
    std::u16string base;
    if (folder && folder[0]) {
        base = folder;
        if (base.size() > SDK_PATH_CHARS || !Exists(base)) return E_INVALIDARG;
    } else {
        WCHAR temp[SDK_PATH_CHARS + 1] = {};
        const DWORD length = GetTempPathW(SDK_PATH_CHARS + 1, temp);
        // A path too long for the buffer leaves base empty, which is rejected below.
        if (length <= SDK_PATH_CHARS) base = temp;
    }
    if (base.empty()) return E_INVALIDARG;
    if (base.back() != u'\\' && base.back() != u'/') base += u'\\';
    base += u"zeptemp";
    if (!CreateIfNeeded(base.c_str())) return E_ACCESSDENIED;
    {
        std::lock_guard<std::mutex> hold(Sdk().pathLock);
        Sdk().tempFolder = base;
    }
    Scanner().SetEngineTempFolder(base.c_str());
    return S_OK;
}

void DeleteTree(const std::u16string& folder) {
    // An empty name would turn the search into "\*" and delete from the root.
    if (folder.empty()) return;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((folder + u"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name(entry.cFileName);
            // Following these two would recurse into the same folder or its parent; continue still
            // advances through FindNextFileW.
            if (name == u"." || name == u"..") continue;
            const std::u16string path = folder + u"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path);
            } else {
                // Clears the read-only attribute, which would make DeleteFileW fail.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // Succeeds only on an empty folder, so an entry that could not be deleted keeps its parents
    // too.
    RemoveDirectoryW(folder.c_str());
}

}  // namespace zepe
