// IQuarantine: the reference-counted quarantine object of the library Quarantine, and the
// QuarantineInfo record it fills for its callers. The resident service, the SDK front and the
// GUI all call it through this table of operations, so the order of the operations is binding.
#pragma once

#include <cstddef>

#include "zep/objbase.h"
#include "zep/wintypes.h"

inline constexpr DWORD QUARANTINE_PATH_CHARS = 260;  // 259 characters and the terminator
inline constexpr DWORD QUARANTINE_INFO_CHARS = 64;   // 63 characters and the terminator

// One quarantined object, as listed and described.
struct QuarantineInfo {
    WCHAR sourcePath[QUARANTINE_PATH_CHARS];      // where the file was quarantined from
    WCHAR quarantineFile[QUARANTINE_PATH_CHARS];  // the .ztq file itself
    WCHAR info[QUARANTINE_INFO_CHARS];            // the detection name given to Add
    DWORD fileSize;                               // size of the quarantined file in bytes
    FILETIME lastWriteTime;                       // last write time of the .ztq file
};
static_assert(sizeof(QuarantineInfo) == 1180);
static_assert(offsetof(QuarantineInfo, quarantineFile) == 520);
static_assert(offsetof(QuarantineInfo, info) == 1040);
static_assert(offsetof(QuarantineInfo, fileSize) == 1168);
static_assert(offsetof(QuarantineInfo, lastWriteTime) == 1172);

// Results are HRESULTs, except where a raw system error code is named: SetFolder and Add pass
// the last error code on unchanged, and GetInfo answers 1392 (ERROR_FILE_CORRUPT) for a file
// without the "ztq" tag.
struct IQuarantine : IUnknown {
    // A non-NULL folder replaces the stored one; the folder is created when missing. 0 after
    // appending '\'; E_INVALIDARG when the folder already ended with '\' (it is still stored).
    virtual HRESULT SetFolder(const WCHAR* folder) = 0;
    // Copies the source into the folder under a new dated name, scrambled, with its trailer.
    // The source is not touched; on any failure no .ztq of it remains.
    virtual HRESULT Add(const WCHAR* sourcePath, const WCHAR* info) = 0;
    // Deletes the file; always 0.
    virtual HRESULT Delete(const WCHAR* quarantineFile) = 0;
    // Deletes every quarantine file of the folder; E_FAIL when the folder cannot be searched.
    virtual HRESULT DeleteAll() = 0;
    // Writes the original bytes to destination (an absolute device path) and deletes the .ztq.
    virtual HRESULT Restore(const WCHAR* destination, const WCHAR* quarantineFile) = 0;
    virtual HRESULT GetInfo(const WCHAR* quarantineFile, QuarantineInfo* out) = 0;
    // Searches the folder; the caller closes *search with FindClose.
    virtual HRESULT FindFirst(HANDLE* search, QuarantineInfo* out) = 0;
    virtual HRESULT FindNext(HANDLE search, QuarantineInfo* out) = 0;
    // The folder without its trailing '\', cut to capacity - 1 characters.
    virtual HRESULT GetFolder(WCHAR* buffer, DWORD capacity) = 0;

protected:
    // Release destroys the object; callers never delete it.
    virtual ~IQuarantine() = default;
};

// The library's one export: 0 with a new object holding one reference, or -1 with NULL.
using CreateQuarantineObjectProc = int (*)(IQuarantine** out);
extern "C" __attribute__((visibility("default"))) int CreateQuarantineObject(IQuarantine** out);
