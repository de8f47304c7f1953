// Modules: counted loads of device module names over dlopen, and the device image path.
//
// How the build's programs and libraries are seen from the device: the process image has a
// device path (SetProcessImagePath, else ZEP_IMAGE, else the device path of the running
// executable when it lies in the device, else "\Program Files\ZEP\<program>.exe"). Its folder
// is the program folder. Modules of the program folder are looked for first in the device
// folder of that name and then in the host folder that holds the running executable (the
// build's bin folder, where every deliverable lies beside the programs as on the device), so a
// device needs no copies of the deliverables; data files of the program folder stay in the
// device. A mount ("\Program Files\ZEP=/path/to/bin" in "\.zep\mounts") works as well.
#pragma once

#include <optional>
#include <string>

#include "zep/wintypes.h"

extern "C" {
// "zepe.dll", "Torvik.dll", "\Program Files\ZEP\Updater.dll": a name without a folder is looked up
// in the device's search order (the folder of the process's executable, then \Windows), never
// through the host's library path. The ".dll" suffix maps to ".so" (a name without suffix gets
// ".so", a name ending in ".so" is taken as it is) and case does not matter. A name with a
// folder is a device path. "coredll.dll" and "htmlview.dll" (the HTML viewer) are this layer
// itself. Each load counts (dlopen with RTLD_LOCAL | RTLD_NOW); ERROR_MOD_NOT_FOUND when no file
// is found, ERROR_BAD_EXE_FORMAT when the file does not load. The flags are ignored.
ZEPPLAT_API HMODULE LoadLibraryW(LPCWSTR name);
ZEPPLAT_API HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
// Drops one counted load (the module is unloaded with the last); only handles of
// LoadLibraryW/ExW count, any other handle fails with ERROR_INVALID_HANDLE.
ZEPPLAT_API BOOL FreeLibrary(HMODULE module);
// An exported extern "C" name; ordinals are not supported (ERROR_PROC_NOT_FOUND). A handle that
// names no loaded module fails with ERROR_INVALID_HANDLE.
ZEPPLAT_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
ZEPPLAT_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
// A loaded module by name (same lookup as LoadLibraryW, no count); NULL: the process image.
ZEPPLAT_API HMODULE GetModuleHandleW(LPCWSTR name);
// Answers device paths with the device's names ("\Program Files\ZEP\ZEPMain7.exe",
// "\Program Files\ZEP\zepe.dll"); NULL names the process image. Returns the length; when the
// buffer is too small, the path cut to size - 1 characters and terminated, size, and
// ERROR_INSUFFICIENT_BUFFER.
ZEPPLAT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
}

namespace zep {
// Gives this process its device image path (tests and host programs that stand for a device
// program). Also taken from ZEP_IMAGE in the environment (UTF-8). NULL goes back to ZEP_IMAGE
// or the default.
ZEPPLAT_API void SetProcessImagePath(LPCWSTR devicePath);
// The host executable a device program image ("ZEPMain7.exe", "\\Program Files\\ZEP\\ZEPMain7.exe")
// runs as, found as a module of that name is (a name without suffix counts as ".exe").
ZEPPLAT_API std::optional<std::string> ResolveProgramFile(LPCWSTR image);
// The module that holds an address (no count): how a library finds its own handle.
ZEPPLAT_API HMODULE ModuleFromAddress(const void* address);
// The calling library's (or program's) own module.
inline HMODULE CurrentModule() {
    static const char marker = 0;
    return ModuleFromAddress(&marker);
}
}  // namespace zep
