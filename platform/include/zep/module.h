// Modules: counted loads of device module names over dlopen, and the device image path.
#pragma once

#include "zep/wintypes.h"

extern "C" {
// "zepe.dll", "Torvik.dll", "\Program Files\ZEP\Updater.dll": a name without a folder is looked up
// in the device's search order (the folder of the process's executable, then \Windows), never
// through the host's library path. The ".dll" suffix maps to ".so" and case does not matter.
ZEPPLAT_API HMODULE LoadLibraryW(LPCWSTR name);
ZEPPLAT_API HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
ZEPPLAT_API BOOL FreeLibrary(HMODULE module);
ZEPPLAT_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
ZEPPLAT_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
ZEPPLAT_API HMODULE GetModuleHandleW(LPCWSTR name);
// Answers device paths ("\Program Files\ZEP\ZEPMain7.exe"); NULL names the process image.
ZEPPLAT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
}

namespace zep {
// Gives this process its device image path (tests and host programs that stand for a device
// program). Also taken from ZEP_IMAGE in the environment.
ZEPPLAT_API void SetProcessImagePath(LPCWSTR devicePath);
}  // namespace zep
