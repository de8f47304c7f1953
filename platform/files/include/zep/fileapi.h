// Files and folders on device paths. Paths are '\'-rooted UTF-16 device paths ('/' is accepted
// too) of at most MAX_PATH - 1 characters; they resolve below the device folder, matching names
// case-insensitively (see zep/device.h).
#pragma once

#include <cstdio>

#include "zep/handle.h"
#include "zep/wintypes.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_INROM = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
// A symbolic link (to a file or a folder): deleting it with DeleteFileW removes the link only.
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD FILE_ATTRIBUTE_ROMMODULE = 0x2000;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
// Refuse to follow a symbolic link in the last component (the layer's own flag).
inline constexpr DWORD FILE_FLAG_OPEN_NO_FOLLOW = 0x00200000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

extern "C" {
// Share modes hold between every handle of the device, in every process (stdio FILEs share
// read and write). A read-only file (FILE_ATTRIBUTE_READONLY) refuses write access even to a
// process running as root. Folders, devices and FIFOs do not open (ERROR_ACCESS_DENIED).
ZEPPLAT_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD creation, DWORD flags, HANDLE templ);
ZEPPLAT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
ZEPPLAT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                           void* overlapped);
ZEPPLAT_API DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
ZEPPLAT_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
ZEPPLAT_API BOOL SetEndOfFile(HANDLE file);
ZEPPLAT_API BOOL FlushFileBuffers(HANDLE file);
ZEPPLAT_API BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);
ZEPPLAT_API BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                             const FILETIME* write);

// An open file is deleted, moved or replaced only when every open of it shares
// FILE_SHARE_DELETE (else ERROR_SHARING_VIOLATION), as on the device; its handles stay valid.
ZEPPLAT_API BOOL DeleteFileW(LPCWSTR name);
ZEPPLAT_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
ZEPPLAT_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// MOVEFILE_REPLACE_EXISTING replaces the target atomically (the target is either the old or
// the new file, never neither).
ZEPPLAT_API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
ZEPPLAT_API BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
ZEPPLAT_API BOOL RemoveDirectoryW(LPCWSTR name);
ZEPPLAT_API DWORD GetFileAttributesW(LPCWSTR name);
ZEPPLAT_API BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
ZEPPLAT_API BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);

ZEPPLAT_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
ZEPPLAT_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
ZEPPLAT_API BOOL FindClose(HANDLE find);

ZEPPLAT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer);
ZEPPLAT_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name);

// Wide stdio on device paths; the FILE is the host's own, closed with fclose.
ZEPPLAT_API std::FILE* _wfopen(LPCWSTR name, LPCWSTR mode);
}
