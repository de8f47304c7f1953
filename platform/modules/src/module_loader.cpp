// Counted module loads over dlopen. A module handle is the loader's own handle; the layer keeps
// the host file of every handle it gave out, and checks before each use that the module is
// still loaded, so a stale handle fails instead of reaching the loader. No lock of ours is held
// while the loader runs (a module's constructors may call back into this file).
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "module_internal.h"
#include "zep/debug.h"
#include "zep/device.h"
#include "zep/module.h"
#include "zep/process.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

struct KnownModule {
    std::string hostPath;
    int counted = 0;  // loads of LoadLibraryW/ExW not yet freed
};

struct ModuleTable {
    std::mutex mutex;
    std::map<void*, KnownModule> modules;
};

ModuleTable& Table() {
    static ModuleTable* table = new ModuleTable;  // lives until exit, after every static
    return *table;
}

void* MainProgram() {
    static void* handle = dlopen(nullptr, RTLD_NOW);
    return handle;
}

std::string LayerHostPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetModuleFileNameW), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

std::u16string NormalisedFolder(std::u16string folder) {
    for (auto& c : folder)
        if (c == u'/') c = u'\\';
    while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    return folder;
}

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file of that name in a host folder, matched case-insensitively as the device does.
std::optional<std::string> FindInFolder(const std::string& folder, const std::string& hostName) {
    std::string exact = folder + "/" + hostName;
    if (IsRegularFile(exact)) return exact;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::u16string wanted = zep::HostNameToDevice(hostName);
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        if (!zep::WideEqualNoCase(zep::HostNameToDevice(entry->d_name), wanted)) continue;
        std::string candidate = folder + "/" + entry->d_name;
        if (IsRegularFile(candidate)) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

void AddDeviceFolder(std::vector<std::string>& folders, const std::u16string& deviceFolder) {
    if (auto host = zep::DeviceToHostPath(deviceFolder.c_str(), zep::PathResolve::Existing))
        folders.push_back(*host);
}

// The host file of a device module name, in the device's search order.
std::optional<std::string> ResolveModule(LPCWSTR name) {
    std::u16string text(name);
    // The system's own libraries that the layer itself provides.
    for (std::u16string_view layer : {u"coredll", u"coredll.dll", u"htmlview", u"htmlview.dll"})
        if (zep::WideEqualNoCase(text, layer)) return LayerHostPath();

    std::size_t slash = text.find_last_of(u"\\/");
    std::u16string file = slash == std::u16string::npos ? text : text.substr(slash + 1);
    if (file.empty()) return std::nullopt;

    std::vector<std::string> folders;
    std::u16string programFolder = NormalisedFolder(zep::detail::ProcessImageFolder());
    if (slash == std::u16string::npos) {
        AddDeviceFolder(folders, programFolder);
        folders.push_back(zep::detail::ExecutableHostFolder());
        AddDeviceFolder(folders, u"\\Windows");
    } else {
        std::u16string folder = slash == 0 ? std::u16string(u"\\") : text.substr(0, slash);
        AddDeviceFolder(folders, folder);
        if (zep::WideEqualNoCase(NormalisedFolder(folder), programFolder))
            folders.push_back(zep::detail::ExecutableHostFolder());
    }
    std::string hostName = zep::detail::HostModuleName(file);
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        if (auto found = FindInFolder(folder, hostName)) return found;
    }
    return std::nullopt;
}

// The process image's own device name or path ("ZEPMain7.exe", "\\Program Files\\ZEP\\ZEPMain7.exe").
bool NamesProcessImage(std::u16string_view name) {
    std::u16string image = zep::detail::ProcessImagePath();
    std::size_t slash = image.find_last_of(u"\\/");
    std::u16string imageName = slash == std::u16string::npos ? image : image.substr(slash + 1);
    return zep::WideEqualNoCase(name, imageName) || zep::WideEqualNoCase(name, image);
}

void Remember(void* handle, const std::string& hostPath, bool counted) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    auto& known = Table().modules[handle];
    // Always the latest: the loader reuses the handle of an unloaded module for a new one.
    if (!hostPath.empty()) known.hostPath = hostPath;
    if (counted) ++known.counted;
}

// The host file of a handle the layer gave out, when that module is still loaded.
std::optional<std::string> LiveModulePath(HMODULE module) {
    void* handle = reinterpret_cast<void*>(module);
    if (!handle) return std::nullopt;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        auto it = Table().modules.find(handle);
        if (it == Table().modules.end()) return std::nullopt;
        path = it->second.hostPath;
    }
    void* again = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (!again) return std::nullopt;
    dlclose(again);  // undoes the count that RTLD_NOLOAD took
    if (again != handle) return std::nullopt;
    return path;
}

DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    zep::WideCopy(buffer, size, text);
    if (text.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(text.size());
}

}  // namespace

extern "C" HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD) {
    DWORD savedError = GetLastError();
    if (!name || !*name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto path = ResolveModule(name);
    if (!path) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(path->c_str(), RTLD_LOCAL | RTLD_NOW);
    if (!handle) {
        const char* reason = dlerror();
        OutputDebugStringA(("LoadLibrary: " + std::string(reason ? reason : *path)).c_str());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    Remember(handle, *path, true);
    SetLastError(savedError);
    return reinterpret_cast<HMODULE>(handle);
}

extern "C" HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

extern "C" BOOL FreeLibrary(HMODULE module) {
    void* handle = reinterpret_cast<void*>(module);
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        auto it = Table().modules.find(handle);
        if (!handle || it == Table().modules.end() || it->second.counted == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        --it->second.counted;
    }
    dlclose(handle);
    // Once unloaded, the loader may give the handle to another module: what the resource calls
    // keep of this one goes with it.
    if (!LiveModulePath(module)) zep::detail::ForgetModuleResources(handle);
    return TRUE;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!name || (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);  // ordinals have no meaning here
        return nullptr;
    }
    void* handle = reinterpret_cast<void*>(module);
    if (handle != MainProgram() && !LiveModulePath(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

extern "C" FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return GetProcAddress(module, zep::WideToUtf8(name).c_str());
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR name) {
    DWORD savedError = GetLastError();
    if (!name || NamesProcessImage(name)) return reinterpret_cast<HMODULE>(MainProgram());
    auto path = ResolveModule(name);
    void* handle = path ? dlopen(path->c_str(), RTLD_NOLOAD | RTLD_LAZY) : nullptr;
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(handle);  // undoes the count that RTLD_NOLOAD took
    Remember(handle, *path, false);
    SetLastError(savedError);
    return reinterpret_cast<HMODULE>(handle);
}

extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    DWORD savedError = GetLastError();
    std::u16string devicePath;
    if (!module || reinterpret_cast<void*>(module) == MainProgram()) {
        devicePath = zep::detail::ProcessImagePath();
    } else {
        auto path = LiveModulePath(module);
        if (!path) {
            // A process handle names that process's image, as on the device.
            if (auto image = zep::ProcessHandleImage(reinterpret_cast<HANDLE>(module))) {
                SetLastError(savedError);
                return CopyOut(*image, buffer, size);
            }
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        devicePath = *path == LayerHostPath() ? std::u16string(u"\\Windows\\coredll.dll")
                                              : zep::detail::DeviceModulePath(*path);
    }
    SetLastError(savedError);
    return CopyOut(devicePath, buffer, size);
}

namespace zep::detail {

void* MainProgramHandle() { return MainProgram(); }

bool IsLiveModule(void* handle) {
    if (!handle) return false;
    if (handle == MainProgram()) return true;
    return LiveModulePath(reinterpret_cast<HMODULE>(handle)).has_value();
}

std::string ResolveModuleHostPath(std::u16string_view name) {
    std::u16string text(name);
    if (NamesProcessImage(text)) return ExecutableHostPath();
    auto path = ResolveModule(text.c_str());
    return path ? *path : std::string();
}

}  // namespace zep::detail

namespace zep {

std::optional<std::string> ResolveProgramFile(LPCWSTR image) {
    if (!image || !*image) return std::nullopt;
    std::u16string text(image);
    std::size_t slash = text.find_last_of(u"\\/");
    std::u16string file = slash == std::u16string::npos ? text : text.substr(slash + 1);
    if (file.empty() || WideEqualNoCase(file, u"coredll.dll") || WideEqualNoCase(file, u"coredll"))
        return std::nullopt;
    if (file.find(u'.') == std::u16string::npos) {
        text += u".exe";
        file += u".exe";
    }
    // Only programs run: a library or data file of that name is not started.
    if (file.size() < 4 || !WideEqualNoCase(std::u16string_view(file).substr(file.size() - 4), u".exe"))
        return std::nullopt;
    if (auto found = ResolveModule(text.c_str())) return found;
    // The build's programs show in the suite's program folder wherever the caller runs from
    // (a service of \Windows starting the suite's program that is not installed in the device).
    if (slash != std::u16string::npos &&
        WideEqualNoCase(NormalisedFolder(text.substr(0, slash)), zep::detail::kDefaultProgramFolder))
        return FindInFolder(zep::detail::ExecutableHostFolder(), zep::detail::HostModuleName(file));
    return std::nullopt;
}

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!address ||
        !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = map;
    if (handle == MainProgram()) return reinterpret_cast<HMODULE>(handle);
    Remember(handle, info.dli_fname ? info.dli_fname : "", false);
    return reinterpret_cast<HMODULE>(handle);
}

}  // namespace zep
