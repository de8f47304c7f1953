// Loading a module into an API set's server, and knowing that this process is one.
#include <cstdint>

#include "zep/apiset.h"
#include "zep/module.h"
#include "zep/sync.h"

namespace zep {
namespace {

// Kernel mode with every process permission for the scope.
class CKernelRights {
public:
    CKernelRights() : mode_(SetKMode(TRUE)), permissions_(SetProcPermissions(PROC_PERMISSIONS_ALL)) {}
    ~CKernelRights() {
        SetProcPermissions(permissions_);
        SetKMode(mode_);
    }
    CKernelRights(const CKernelRights&) = delete;
    CKernelRights& operator=(const CKernelRights&) = delete;

private:
    BOOL mode_;
    DWORD permissions_;
};

}  // namespace

bool LoadModuleIntoServer(DWORD apiSet, HMODULE module) {
    FARPROC load = GetProcAddress(GetModuleHandleW(u"coredll.dll"), "LoadLibraryW");
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (load == nullptr || length == 0 || length >= MAX_PATH) return false;
    CKernelRights rights;
    HANDLE server = ApiSetServerProcess(apiSet);
    if (server == nullptr) return false;
    CALLBACKINFO info{server, reinterpret_cast<FARPROC>(MapPtrToProcess(reinterpret_cast<LPVOID>(load), server)),
                      MapPtrToProcess(path, server)};
    return PerformCallBack4(&info, nullptr, nullptr, nullptr) != 0;
}

bool IsApiSetServer(DWORD apiSet) {
    if (ServedApiSet(apiSet) == nullptr) return false;
    CKernelRights rights;
    HANDLE server = ApiSetServerProcess(apiSet);
    return server != nullptr &&
           reinterpret_cast<std::uintptr_t>(server) == static_cast<std::uintptr_t>(::GetCurrentProcessId());
}

}  // namespace zep
