// Kernel mode, process permissions and the caller's identity. Every process of a device runs as
// the device's user, so nothing here grants anything: the settings are kept per thread only so
// that a caller gets back what it set.
#include <unistd.h>

#include <cstdint>

#include "caller_identity.h"
#include "zep/apiset.h"

namespace {
thread_local BOOL t_kernelMode = FALSE;
thread_local DWORD t_permissions = 1;  // a thread starts with access to its own process
thread_local pid_t t_caller = 0;
}  // namespace

namespace zep::server {

CCallerScope::CCallerScope(pid_t caller) : previous_(t_caller) { t_caller = caller; }
CCallerScope::~CCallerScope() { t_caller = previous_; }

}  // namespace zep::server

extern "C" BOOL SetKMode(BOOL kernelMode) {
    BOOL previous = t_kernelMode;
    t_kernelMode = kernelMode ? TRUE : FALSE;
    return previous;
}

extern "C" DWORD SetProcPermissions(DWORD permissions) {
    DWORD previous = t_permissions;
    t_permissions = permissions;
    return previous;
}

extern "C" HANDLE GetCallerProcess() {
    pid_t caller = t_caller != 0 ? t_caller : ::getpid();
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(caller));
}

extern "C" LPVOID MapPtrToProcess(LPVOID pointer, HANDLE) { return pointer; }
