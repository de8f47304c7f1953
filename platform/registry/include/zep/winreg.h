// The device's registry: three hives of keys and typed values, one store per device (in its
// hidden folder) shared by every process of the device. A value set by one process is read by
// another at once; a process killed in the middle of a change leaves the old or the new state.
//
// As on the device: names of keys and values are compared without case and kept with the case
// they were created with; a key path may start with '\' ("\CLSID\{...}"); the access mask
// (samDesired) is ignored; RegDeleteKeyW deletes the key with its subkeys and values. Every
// function returns its Win32 result (and leaves it as the last error too):
//   ERROR_FILE_NOT_FOUND (2)       no such key or value
//   ERROR_INVALID_HANDLE (6)       not a key of this process (or one of another device)
//   ERROR_INVALID_PARAMETER (87)   a NULL where a pointer is needed, a name too long
//   ERROR_MORE_DATA (234)          the buffer is too small; the needed size is given back
//   ERROR_NO_MORE_ITEMS (259)      an enumeration index past the end
//   ERROR_KEY_DELETED (1018)       the key of the handle was deleted since it was opened
//   ERROR_CHILD_MUST_BE_VOLATILE (1021)  a lasting key under a volatile one
//   ERROR_REGISTRY_IO_FAILED (1016), ERROR_REGISTRY_CORRUPT (1015)  the store failed
#pragma once

#include <cstdint>

#include "zep/winerror.h"
#include "zep/wintypes.h"

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using PFILETIME = FILETIME*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_CHILD_MUST_BE_VOLATILE = 1021;

// Limits: a key name (one component of a path) has at most 255 characters, a value name at most
// 16383, a value at most 1 MiB of data.
inline constexpr DWORD ZEP_REG_MAX_KEY_NAME = 255;
inline constexpr DWORD ZEP_REG_MAX_VALUE_NAME = 16383;
inline constexpr DWORD ZEP_REG_MAX_VALUE_DATA = 1024 * 1024;

extern "C" {
// Opens subKey below key, creating it and any missing key on the way. The options are those of
// subKey itself: keys made on the way last (volatile only below a volatile key), so that a
// volatile key on a fresh device never takes its parents with it. *disposition (may be NULL):
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. An existing key keeps its options. NULL or ""
// opens key itself again.
ZEPPLAT_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                 DWORD options, REGSAM samDesired,
                                 LPSECURITY_ATTRIBUTES security, PHKEY result,
                                 LPDWORD disposition);
// Opens an existing key (ERROR_FILE_NOT_FOUND when any key on the way is missing).
ZEPPLAT_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired,
                               PHKEY result);
// Closes an opened key; closing a hive is accepted and does nothing.
ZEPPLAT_API LONG RegCloseKey(HKEY key);
// Reads a value (NULL or "" is the key's default value). With data NULL only *type and the
// size (*dataSize, in bytes) are given; a buffer too small gives ERROR_MORE_DATA with the size.
ZEPPLAT_API LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataSize);
// Creates or replaces a value with exactly dataSize bytes of data (a string's size counts its
// terminator, as the caller gives it).
ZEPPLAT_API LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD dataSize);
// Deletes subKey with all its subkeys and values. A hive cannot be deleted (ERROR_ACCESS_DENIED).
ZEPPLAT_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
ZEPPLAT_API LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// The subkey at index (in name order without case). *nameSize: the buffer's size in characters
// on entry; the name's length without terminator on success, the size needed with terminator
// on ERROR_MORE_DATA. The class is always empty; the write time is the key's last change.
ZEPPLAT_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize,
                               LPDWORD reserved, LPWSTR keyClass, LPDWORD classSize,
                               PFILETIME lastWriteTime);
// The value at index (in the order the values were created). Name as for RegEnumKeyExW; type
// and data as for RegQueryValueExW (each may be NULL).
ZEPPLAT_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                               LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
}

namespace zep {

// Deletes every volatile key (REG_OPTION_VOLATILE) of the device with its values: what the
// device's boot does before anything else runs. Handles open on them then give
// ERROR_KEY_DELETED. Returns ERROR_SUCCESS or the store's error.
ZEPPLAT_API LONG DropVolatileRegistryKeys();

// Owns one opened key and closes it once (hives are never closed).
class UniqueKey {
public:
    UniqueKey() = default;
    explicit UniqueKey(HKEY key) : key_(key) {}
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;
    UniqueKey(UniqueKey&& other) noexcept : key_(other.release()) {}
    UniqueKey& operator=(UniqueKey&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueKey() { reset(); }

    HKEY get() const { return key_; }
    HKEY* put() {
        reset();
        return &key_;
    }
    HKEY release() {
        HKEY key = key_;
        key_ = nullptr;
        return key;
    }
    void reset(HKEY key = nullptr) {
        if (key_) RegCloseKey(key_);
        key_ = key;
    }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

}  // namespace zep
