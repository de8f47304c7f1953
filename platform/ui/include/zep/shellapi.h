// ShellExecuteEx: opening a web address or page in the device's browser.
//
// The device's browser is the layer's record of what it was asked to show: each page opened is
// one line of the device's recorded effects, "TICK browser open TARGET", which
// `./zep device browser` lists. What opens there: a URL given as the file (a scheme of two or
// more letters followed by ':'), the browser itself ("iexplore.exe" in any folder) with the
// address as its parameters (none: its start page), or an HTML page of the device (.htm,
// .html). Only the verb "open" (or none) is known.
#pragma once

#include "zep/winuser.h"

using HKEY = struct HKEY__*;

inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

// hInstApp: greater than 32 on success, else one of these.
inline constexpr UINT_PTR SE_ERR_FNF = 2;
inline constexpr UINT_PTR SE_ERR_NOASSOC = 31;
inline constexpr UINT_PTR kShellExecuteDone = 33;

inline constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

struct SHELLEXECUTEINFO {
    DWORD cbSize;  // sizeof(SHELLEXECUTEINFO)
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;  // out
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;  // out with SEE_MASK_NOCLOSEPROCESS: NULL, the browser is no process of its own
};
using LPSHELLEXECUTEINFO = SHELLEXECUTEINFO*;

extern "C" {
// FALSE with ERROR_INVALID_PARAMETER for a missing record or a wrong cbSize, ERROR_FILE_NOT_FOUND
// (hInstApp SE_ERR_FNF) for a missing file, ERROR_NO_ASSOCIATION (SE_ERR_NOASSOC) for a file or
// verb nothing opens.
ZEPPLAT_API BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);
}
