/*
 * Implements the quarantine store as a thin layer over the reader, writer and restorer functions,
 * which do the work on single files. Operations that need the folder take a copy of it under the
 * lock and then run without the lock; SetFolder instead holds it from its first read to the store.
 * Work that allocates runs inside Guarded, so exhausted memory comes back as a result. Listing and
 * DeleteAll recognise a quarantine file by its readable trailer, not by its extension. FindNext
 * continues the search handle that a successful FindFirst handed out.
 */
#include "c_quarantine.h"

#include <exception>
#include <new>

#include "file_steps.h"
#include "quarantine_reader.h"
#include "quarantine_restorer.h"
#include "quarantine_writer.h"
#include "restore_path.h"
#include "zep/engine/io_object.h"
#include "zep/text.h"

namespace zep::quarantine {

namespace {

constexpr GUID kNullGuid = {};

// Creates the folder with its missing parents unless it is there; a trailing '\' is ignored.
// A file of that name is no folder: the creation fails on it. 0, or the last error unchanged.
HRESULT EnsureFolder(std::u16string folder) {
    // The size test keeps a lone "\" whole; stripping it would leave an empty path.
    if (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return S_OK;
    // CreateIfNeeded refuses an empty or over-long path without a code of its own.
    SetLastError(ERROR_PATH_NOT_FOUND);
    if (CreateIfNeeded(folder.c_str())) return S_OK;
    return RawLastError();
}

// Every operation allocates (paths as strings): memory running out is its result, never an
// exception into the caller's module.
template <class Operation>
HRESULT Guarded(Operation&& operation) {
    // std::bad_alloc derives from std::exception, so its handler has to stand first or
    // E_OUTOFMEMORY would never be returned.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

}  // namespace

HRESULT CQuarantine::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // Both accepted ids get the same IQuarantine pointer, and the reference added here is the
    // caller's to release.
    if (iid == IID_IUnknown || iid == kNullGuid) {
        *object = static_cast<IQuarantine*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CQuarantine::AddRef() { return references_.fetch_add(1) + 1; }

// fetch_sub yields the count before the subtraction, so exactly one caller sees 0 and deletes. The
// result comes from the local, because the members are gone by then.
ULONG CQuarantine::Release() {
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

std::u16string CQuarantine::Folder() const {
    std::lock_guard lock(folderLock_);
    return std::u16string(folder_);
}

HRESULT CQuarantine::SetFolder(const WCHAR* folder) {
    std::lock_guard lock(folderLock_);
    // The new folder is stored only once it exists, and always with its trailing '\', so names
    // are never built beside it; a failed call keeps the folder the store had.
    WCHAR candidate[QUARANTINE_PATH_CHARS];
    // folder_ is read directly: Folder() would lock folderLock_ a second time, and std::mutex is
    // not recursive.
    zep::WideCopy(candidate, QUARANTINE_PATH_CHARS, folder != nullptr ? folder : folder_);
    const HRESULT made = Guarded([&] { return EnsureFolder(candidate); });
    if (made != S_OK) return made;
    const std::size_t length = zep::WideLength(candidate);
    if (length > 0 && candidate[length - 1] == u'\\') {
        zep::WideCopy(folder_, QUARANTINE_PATH_CHARS, candidate);
        return E_INVALIDARG;
    }
    // The separator and the terminator both have to fit: 258 characters become 259 plus the
    // terminator, while 259 are refused. The folder on disk already exists at this point, but
    // folder_ keeps its old value.
    if (length + 1 >= QUARANTINE_PATH_CHARS) return E_INVALIDARG;
    candidate[length] = u'\\';
    candidate[length + 1] = 0;
    zep::WideCopy(folder_, QUARANTINE_PATH_CHARS, candidate);
    return S_OK;
}

// The folder is ensured on each call, so one removed since SetFolder is created again before the
// writer runs.
HRESULT CQuarantine::Add(const WCHAR* sourcePath, const WCHAR* info) {
    return Guarded([&] {
        const std::u16string folder = Folder();
        const HRESULT made = EnsureFolder(folder);
        if (made != S_OK) return made;
        return WriteQuarantineFile(folder, sourcePath, info, nullptr);
    });
}

HRESULT CQuarantine::Delete(const WCHAR* quarantineFile) {
    return Guarded([&] {
        DeleteFileW(quarantineFile);
        return S_OK;
    });
}

HRESULT CQuarantine::DeleteAll() {
    // Declared outside the lambda so that the search is closed below even when an allocation
    // throws in the middle of the loop.
    HANDLE search = INVALID_HANDLE_VALUE;
    const HRESULT result = Guarded([&] {
        const std::u16string folder = Folder();
        WIN32_FIND_DATAW data;
        search = FindFirstFileW((folder + u"*.*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) return E_FAIL;
        do {
            // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances
            // past the directory.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            const std::u16string path = folder + data.cFileName;
            // The reader inside IsQuarantineFile opens the file unshared and closes it on return,
            // so no handle of this call is left when DeleteFileW runs.
            if (path.size() < MAX_PATH && IsQuarantineFile(path.c_str())) DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &data));
        return S_OK;
    });
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return result;
}

HRESULT CQuarantine::Restore(const WCHAR* destination, const WCHAR* quarantineFile) {
    if (destination == nullptr || quarantineFile == nullptr) return E_INVALIDARG;
    return Guarded([&] {
        if (!IsAcceptableRestorePath(destination)) return E_INVALIDARG;
        // An existing directory is refused here, before the restorer creates its scratch file; a
        // destination that does not exist passes.
        const DWORD attributes = GetFileAttributesW(destination);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return E_INVALIDARG;
        return RestoreQuarantineFile(quarantineFile, destination);
    });
}

HRESULT CQuarantine::GetInfo(const WCHAR* quarantineFile, QuarantineInfo* out) {
    if (quarantineFile == nullptr || out == nullptr) return E_INVALIDARG;
    return Guarded([&] { return ReadQuarantineInfo(quarantineFile, out); });
}

// With advanceFirst false, data must already hold an entry, which is examined first. With true,
// data may be uninitialised, because FindNextFileW fills it before it is read. After the first
// pass the loop advances each time, whichever way it began.
bool CQuarantine::NextQualifying(HANDLE search, WIN32_FIND_DATAW& data, bool advanceFirst,
                                 QuarantineInfo* out) const {
    const std::u16string folder = Folder();
    for (bool advance = advanceFirst;; advance = true) {
        if (advance && !FindNextFileW(search, &data)) return false;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::u16string path = folder + data.cFileName;
        if (path.size() < MAX_PATH && IsQuarantineFile(path.c_str(), out)) return true;
    }
}

HRESULT CQuarantine::FindFirst(HANDLE* search, QuarantineInfo* out) {
    if (search == nullptr || out == nullptr) return E_INVALIDARG;
    *search = INVALID_HANDLE_VALUE;
    const HRESULT result = Guarded([&] {
        WIN32_FIND_DATAW data;
        *search = FindFirstFileW((Folder() + u"*.*").c_str(), &data);
        if (*search == INVALID_HANDLE_VALUE) return E_FAIL;
        // A folder without a quarantine file gives E_FAIL, the same result as a folder that cannot
        // be searched.
        return NextQualifying(*search, data, false, out) ? S_OK : E_FAIL;
    });
    // Only a search that found something stays open for FindNext.
    if (result != S_OK && *search != INVALID_HANDLE_VALUE) {
        FindClose(*search);
        *search = INVALID_HANDLE_VALUE;
    }
    return result;
}

// E_FAIL marks the end of the listing. The search stays open then, and closing it remains the
// caller's task.
HRESULT CQuarantine::FindNext(HANDLE search, QuarantineInfo* out) {
    if (out == nullptr) return E_INVALIDARG;
    return Guarded([&] {
        WIN32_FIND_DATAW data;
        return NextQualifying(search, data, true, out) ? S_OK : E_FAIL;
    });
}

HRESULT CQuarantine::GetFolder(WCHAR* buffer, DWORD capacity) {
    if (buffer == nullptr || capacity == 0) return E_INVALIDARG;
    return Guarded([&] {
        std::u16string folder = Folder();
        if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
        zep::WideCopy(buffer, capacity, folder);
        return S_OK;
    });
}

}  // namespace zep::quarantine
