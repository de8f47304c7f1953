// The hooks of the file-system server: CreateFileW of the API set, and the write and close
// methods of the handles opened for writing.
#pragma once

#include "zep/windows.h"

namespace zton {

HANDLE HookCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD creation, DWORD attributes, HANDLE templ);
BOOL HookWriteFile(HANDLE object, LPCVOID buffer, DWORD length, LPDWORD written, void* overlapped);
BOOL HookWriteFileWithSeek(HANDLE object, LPCVOID buffer, DWORD length, LPDWORD written, void* overlapped,
                           DWORD offsetLow, DWORD offsetHigh);
BOOL HookCloseHandle(HANDLE object);

// Before the first hook runs: the set's own CreateFileW and the hooks' lock.
bool PrepareHooks(FARPROC ownCreateFileW);

// The exclusion rules, by whole path and by base name, ignoring case.
bool IsExcludedPath(LPCWSTR path);
// A regular file, not in ROM, of at least 64 bytes, whose first 64 bytes match.
bool WorthScanning(LPCWSTR path);

}  // namespace zton
