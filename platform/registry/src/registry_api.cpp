// The Win32 registry calls over the device's store.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "registry_keys.h"
#include "registry_store.h"
#include "zep/text.h"
#include "zep/winerror.h"
#include "zep/winreg.h"

namespace {

using zep::registry::CRegistryStore;
using zep::registry::ValueView;

// The result, left as the last error too when it is a failure.
LONG Result(LONG rc) {
    // A success leaves the last error as it was.
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    return rc;
}

// Runs a call so that running out of memory is its failure, never an exception.
template <class Call>
LONG Guarded(Call call) {
    // The callers are extern "C" functions, so no exception may leave them. Every return of the
    // call passes through Result here, which is why the lambdas return plain codes and do not set
    // the last error themselves.
    try {
        return Result(call());
    } catch (const std::bad_alloc&) {
        return Result(ERROR_OUTOFMEMORY);
    } catch (...) {
        return Result(ERROR_REGISTRY_IO_FAILED);
    }
}

// Hive handles are fixed constants that are not in the table of opened keys, so they are tested
// before any table lookup. For other handles *id is left alone.
bool HiveId(HKEY key, std::int64_t* id) {
    if (key == HKEY_CLASSES_ROOT) *id = zep::registry::kClassesRootId;
    else if (key == HKEY_CURRENT_USER) *id = zep::registry::kCurrentUserId;
    else if (key == HKEY_LOCAL_MACHINE) *id = zep::registry::kLocalMachineId;
    else return false;
    return true;
}

// The reverse of HiveId; nullptr tells HandleFor that the row is an ordinary key.
HKEY HiveHandle(std::int64_t id) {
    switch (id) {
        case zep::registry::kClassesRootId: return HKEY_CLASSES_ROOT;
        case zep::registry::kCurrentUserId: return HKEY_CURRENT_USER;
        case zep::registry::kLocalMachineId: return HKEY_LOCAL_MACHINE;
        default: return nullptr;
    }
}

// The store row of a handle of this process and device.
LONG KeyId(CRegistryStore& store, HKEY key, std::int64_t* id) {
    // A store that failed to open reports its own error first, even for a hive, whose id would
    // otherwise be found without it.
    if (store.OpenResult() != ERROR_SUCCESS) return store.OpenResult();
    if (HiveId(key, id)) return ERROR_SUCCESS;
    zep::registry::OpenKey open;
    // A row id means something only in the store it came from. HandleFor records the generation
    // with the id, and a handle whose generation differs from the store's is refused instead of
    // reaching an unrelated row.
    if (!zep::registry::LookupKey(key, &open) || open.generation != store.Generation())
        return ERROR_INVALID_HANDLE;
    *id = open.id;
    return ERROR_SUCCESS;
}

// "Software\Tervandel\x" and "\CLSID\{...}" alike: empty components drop out.
LONG SplitKeyPath(LPCWSTR subKey, std::vector<std::u16string>* path) {
    // For "\CLSID\{x}" the leading '\' ends an empty part and adds nothing, then "CLSID" and "{x}"
    // follow. NULL, "" and "\" all give an empty path, which stands for the key itself.
    path->clear();
    if (!subKey) return ERROR_SUCCESS;
    std::u16string part;
    for (const WCHAR* p = subKey;; ++p) {
        // The terminator is handled like a separator so that the last component is stored before
        // the loop ends.
        if (*p == u'\\' || *p == 0) {
            if (!part.empty()) path->push_back(part);
            part.clear();
            if (*p == 0) break;
            continue;
        }
        part.push_back(*p);
        // Checked per character: 255 pass, and the 256th stops the walk without reading the rest.
        // The path may then hold earlier components, so callers return at once on failure.
        if (part.size() > ZEP_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

LONG ValueName(LPCWSTR name, std::u16string_view* out) {
    // Looking one character past the limit is enough to tell a name of 16383 from one that is too
    // long. The resulting view points into the caller's string, so it must not outlive the call.
    std::size_t length = name ? zep::WideLengthBounded(name, ZEP_REG_MAX_VALUE_NAME + 1) : 0;
    if (length > ZEP_REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
    *out = std::u16string_view(name ? name : u"", length);
    return ERROR_SUCCESS;
}

HKEY HandleFor(CRegistryStore& store, std::int64_t id) {
    // A hive comes back as its constant and takes no table entry, so closing it stays a no-op;
    // another key's handle has to be given to RegCloseKey.
    if (HKEY hive = HiveHandle(id)) return hive;
    return zep::registry::InsertKey({id, store.Generation()});
}

// Hands a value out as RegQueryValueExW does: type, then data when it fits, and the size.
LONG CopyValue(const ValueView& view, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    // Set before the size check, so the caller learns the type even with ERROR_MORE_DATA.
    if (type) *type = view.type;
    // Callers have already refused data without a size, so here at most the type was wanted.
    if (!dataSize) return ERROR_SUCCESS;
    if (data) {
        // A 10-byte value and a 4-byte buffer: *dataSize becomes 10 and the buffer is not touched.
        if (*dataSize < view.size) {
            *dataSize = view.size;
            return ERROR_MORE_DATA;
        }
        // An empty value may have no data pointer, and memcpy must not be given a null one.
        if (view.size) std::memcpy(data, view.data, view.size);
    }
    *dataSize = view.size;
    return ERROR_SUCCESS;
}

// A name into a buffer of *size characters: its length on success, the size it needs (with
// the terminator) when it does not fit.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD size) {
    // "abc" needs 4 characters: with *size 3 it fails and *size becomes 4; with 4 it is copied and
    // *size becomes 3.
    if (name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return Guarded([&]() -> LONG {
        // *result is cleared before anything else can fail, so after a failure the caller holds a
        // null handle and not an old one.
        if (!result) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        std::vector<std::u16string> path;
        // The path is checked before the store is acquired, so a bad name never reaches it.
        if (LONG rc = SplitKeyPath(subKey, &path); rc != ERROR_SUCCESS) return rc;
        auto store = CRegistryStore::Acquire();
        std::int64_t base = 0;
        if (LONG rc = KeyId(*store, key, &base); rc != ERROR_SUCCESS) return rc;
        std::int64_t id = 0;
        bool created = false;
        // Only the volatile bit of the options is looked at.
        bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
        if (LONG rc = store->CreatePath(base, path, isVolatile, &id, &created); rc != ERROR_SUCCESS)
            return rc;
        *result = HandleFor(*store, id);
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    return Guarded([&]() -> LONG {
        if (!result) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        std::vector<std::u16string> path;
        if (LONG rc = SplitKeyPath(subKey, &path); rc != ERROR_SUCCESS) return rc;
        auto store = CRegistryStore::Acquire();
        std::int64_t base = 0;
        if (LONG rc = KeyId(*store, key, &base); rc != ERROR_SUCCESS) return rc;
        std::int64_t id = 0;
        if (LONG rc = store->OpenPath(base, path, &id); rc != ERROR_SUCCESS) return rc;
        *result = HandleFor(*store, id);
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    std::int64_t hive = 0;
    // Closing needs no store, so handles can be given back even when the store cannot be opened.
    if (HiveId(key, &hive)) return ERROR_SUCCESS;
    return Result(zep::registry::RemoveKey(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return Guarded([&]() -> LONG {
        if (data && !dataSize) return ERROR_INVALID_PARAMETER;
        std::u16string_view name;
        if (LONG rc = ValueName(valueName, &name); rc != ERROR_SUCCESS) return rc;
        auto store = CRegistryStore::Acquire();
        std::int64_t id = 0;
        if (LONG rc = KeyId(*store, key, &id); rc != ERROR_SUCCESS) return rc;
        ValueView view;
        if (LONG rc = store->QueryValue(id, name, &view); rc != ERROR_SUCCESS) return rc;
        // The view holds a pointer and not the bytes, so the copy is made while the store is still
        // held by this call.
        return CopyValue(view, type, data, dataSize);
    });
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    return Guarded([&]() -> LONG {
        // NULL with size 0 is accepted and stores an empty value.
        if (!data && dataSize != 0) return ERROR_INVALID_PARAMETER;
        if (dataSize > ZEP_REG_MAX_VALUE_DATA) return ERROR_INVALID_PARAMETER;
        std::u16string_view name;
        if (LONG rc = ValueName(valueName, &name); rc != ERROR_SUCCESS) return rc;
        auto store = CRegistryStore::Acquire();
        std::int64_t id = 0;
        if (LONG rc = KeyId(*store, key, &id); rc != ERROR_SUCCESS) return rc;
        return store->SetValue(id, name, type, data, dataSize);
    });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return Guarded([&]() -> LONG {
        std::vector<std::u16string> path;
        if (LONG rc = SplitKeyPath(subKey, &path); rc != ERROR_SUCCESS) return rc;
        // An empty path would name the handle's own key; deletion works only on a key below it.
        if (path.empty()) return ERROR_INVALID_PARAMETER;
        auto store = CRegistryStore::Acquire();
        std::int64_t base = 0;
        if (LONG rc = KeyId(*store, key, &base); rc != ERROR_SUCCESS) return rc;
        return store->DeleteKey(base, path);
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return Guarded([&]() -> LONG {
        std::u16string_view name;
        if (LONG rc = ValueName(valueName, &name); rc != ERROR_SUCCESS) return rc;
        auto store = CRegistryStore::Acquire();
        std::int64_t id = 0;
        if (LONG rc = KeyId(*store, key, &id); rc != ERROR_SUCCESS) return rc;
        return store->DeleteValue(id, name);
    });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD,
                   LPWSTR keyClass, LPDWORD classSize, PFILETIME lastWriteTime) {
    return Guarded([&]() -> LONG {
        if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
        auto store = CRegistryStore::Acquire();
        std::int64_t id = 0;
        if (LONG rc = KeyId(*store, key, &id); rc != ERROR_SUCCESS) return rc;
        std::u16string found;
        if (LONG rc = store->EnumKey(id, index, &found); rc != ERROR_SUCCESS) return rc;
        if (LONG rc = CopyName(found, name, nameSize); rc != ERROR_SUCCESS) return rc;
        // The class is empty: a terminator is written only if the buffer has room for it, and the
        // length is 0.
        if (keyClass && classSize && *classSize > 0) keyClass[0] = 0;
        if (classSize) *classSize = 0;
        if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return Guarded([&]() -> LONG {
        if (!valueName || !valueNameSize) return ERROR_INVALID_PARAMETER;
        if (data && !dataSize) return ERROR_INVALID_PARAMETER;
        auto store = CRegistryStore::Acquire();
        std::int64_t id = 0;
        if (LONG rc = KeyId(*store, key, &id); rc != ERROR_SUCCESS) return rc;
        std::u16string found;
        ValueView view;
        if (LONG rc = store->EnumValue(id, index, &found, &view); rc != ERROR_SUCCESS) return rc;
        // The name goes first: if it does not fit, type and data stay untouched. If only the data
        // is too large, *valueNameSize already holds the name's length, so a caller must set it to
        // the buffer size again before retrying.
        if (LONG rc = CopyName(found, valueName, valueNameSize); rc != ERROR_SUCCESS) return rc;
        return CopyValue(view, type, data, dataSize);
    });
}

}  // extern "C"

namespace zep {

LONG DropVolatileRegistryKeys() {
    return Guarded([&]() -> LONG {
        auto store = CRegistryStore::Acquire();
        // No key handle is involved, so the check KeyId makes for the other calls is made here.
        if (store->OpenResult() != ERROR_SUCCESS) return store->OpenResult();
        return store->DropVolatile();
    });
}

}  // namespace zep
