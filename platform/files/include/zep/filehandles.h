// The kernel's data of an open file handle, for the modules of the file-system server: the
// handle's object, its method-table record (entries by number: 0 close, 2 read, 3 write,
// 13 write with seek) and a validity test. A module may give a handle a record of its own; the
// server calls a handle's methods through its record when it serves a caller's write or close.
#pragma once

#include <atomic>

#include "zep/wintypes.h"

inline constexpr DWORD FILE_METHOD_CLOSE = 0;              // BOOL (*)(HANDLE)
inline constexpr DWORD FILE_METHOD_READ = 2;               // BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD, void*)
inline constexpr DWORD FILE_METHOD_WRITE = 3;              // BOOL (*)(HANDLE, LPCVOID, DWORD, LPDWORD, void*)
inline constexpr DWORD FILE_METHOD_WRITE_WITH_SEEK = 13;   // the same, then DWORD low, DWORD high
inline constexpr DWORD FILE_METHOD_COUNT = 14;

using FileCloseMethod = BOOL (*)(HANDLE);
using FileWriteMethod = BOOL (*)(HANDLE, LPCVOID, DWORD, LPDWORD, void*);
using FileWriteWithSeekMethod = BOOL (*)(HANDLE, LPCVOID, DWORD, LPDWORD, void*, DWORD, DWORD);

struct FileMethodRecord {
    const FARPROC* methods;  // FILE_METHOD_COUNT entries; unused ones are null
    DWORD count;
    DWORD kind;              // 1: a device file
    DWORD reserved;
};

extern "C" {
// Writes at the 64-bit offset (low, high) without moving the file pointer.
ZEPPLAT_API BOOL WriteFileWithSeek(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                                   void* overlapped, DWORD offsetLow, DWORD offsetHigh);
}

namespace zep {

struct FileHandleData {
    const void* object = nullptr;                            // the open (the key of a handle)
    std::atomic<const FileMethodRecord*>* record = nullptr;  // the record the handle uses
};

// The record every file handle starts with.
ZEPPLAT_API const FileMethodRecord* OriginalFileMethods();
// false (ERROR_INVALID_HANDLE) when the value is no open file handle of this process.
ZEPPLAT_API bool ResolveFileHandle(HANDLE file, FileHandleData* data);
// The layer's own: the descriptors of an open file handle (the file, and that of its share locks).
bool FileHandleDescriptors(HANDLE file, int* fd, int* lockFd);

}  // namespace zep
