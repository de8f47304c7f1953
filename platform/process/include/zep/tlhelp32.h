// ToolHelp snapshots of the device's processes (never the host's) and of a process's modules.
#pragma once

#include "zep/wintypes.h"

inline constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
inline constexpr DWORD TH32CS_SNAPMODULE = 0x00000008;

// The memory base of a process is set so that the executable's image starts 0x11000 above it,
// where the device placed a program's code; it is pointer-sized because host addresses are.
inline constexpr ULONG_PTR kProcessImageOffset = 0x11000;

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    DWORD th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];  // the image's file name ("ZEPMain7.exe")
    ULONG_PTR th32MemoryBase;
    DWORD th32AccessKey;
};
using PROCESSENTRY32 = PROCESSENTRY32W;
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

struct MODULEENTRY32W {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;  // in the process's own address space
    DWORD modBaseSize;
    HMODULE hModule;
    WCHAR szModule[256];
    WCHAR szExePath[MAX_PATH];
    DWORD dwFlags;
};
using MODULEENTRY32 = MODULEENTRY32W;
using LPMODULEENTRY32W = MODULEENTRY32W*;

extern "C" {
// TH32CS_SNAPPROCESS: the device's processes. TH32CS_SNAPMODULE: the executable image of the
// process processId (0: this process), the one module entry that a scan of processes reads.
// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for other flags or a process not on the device.
ZEPPLAT_API HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// FALSE with ERROR_NO_MORE_FILES past the last entry; dwSize must hold the entry's size.
ZEPPLAT_API BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
ZEPPLAT_API BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
ZEPPLAT_API BOOL Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry);
ZEPPLAT_API BOOL Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry);
ZEPPLAT_API BOOL CloseToolhelp32Snapshot(HANDLE snapshot);
}
