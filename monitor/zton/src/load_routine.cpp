// The library's load routine: inside the file-system server it replaces the API set's
// CreateFileW with the hook and starts the command thread; in any other process it does nothing
// more.
#include <cstdint>
#include <cstring>

#include "command_thread.h"
#include "file_hooks.h"
#include "host_hooks.h"
#include "zep/apiset.h"
#include "zep/windows.h"

namespace zton {
namespace {

HMODULE g_module = nullptr;
const FARPROC* g_ownTable = nullptr;

bool InFileSystemServer() { return zep::IsApiSetServer(SH_FILESYS_APIS); }

using SharedAlloc = LPVOID (*)(LPVOID, DWORD, DWORD);

// The new table is published only after the hooks and the command thread are ready; every earlier
// exit leaves the server's table as it was.
bool InstallInServer() {
    auto alloc = reinterpret_cast<SharedAlloc>(GetProcAddress(GetModuleHandleW(u"coredll.dll"), "CeVirtualSharedAlloc"));
    if (alloc == nullptr) return false;
    zep::ApiSetTable* table = zep::ServedApiSet(SH_FILESYS_APIS);
    const FARPROC* methods = table->methods.load();
    const DWORD count = table->count.load();
    // An index equal to count is already past the table, so the slot is checked before it is read.
    if (methods == nullptr || count <= zep::FILESYS_METHOD_CREATEFILEW) return false;
    // Installing twice would hand PrepareHooks the hook itself as the earlier CreateFileW.
    if (methods[zep::FILESYS_METHOD_CREATEFILEW] == reinterpret_cast<FARPROC>(&HookCreateFileW)) return false;
    auto* copy = static_cast<FARPROC*>(alloc(nullptr, count * sizeof(FARPROC), MEM_COMMIT | MEM_RESERVE));
    // The order is allocate, prepare, start: with a null copy neither later call runs, and
    // StopMonitorThread is called on each of the three failures.
    if (copy == nullptr || !PrepareHooks(methods[zep::FILESYS_METHOD_CREATEFILEW]) || !StartMonitorThread()) {
        StopMonitorThread();
        if (copy != nullptr) VirtualFree(copy, 0, MEM_RELEASE);
        return false;
    }
    std::memcpy(copy, methods, count * sizeof(FARPROC));
    copy[zep::FILESYS_METHOD_CREATEFILEW] = reinterpret_cast<FARPROC>(&HookCreateFileW);
    g_ownTable = methods;
    // This store comes last, so a caller loading the pointer gets either the old table or a
    // complete copy that differs in one entry.
    table->methods.store(static_cast<const FARPROC*>(MapPtrToProcess(copy, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentProcessId())))));
    InstallHostHooks();
    return true;
}

__attribute__((constructor)) void OnLoad() {
    g_module = zep::CurrentModule();
    if (InFileSystemServer()) InstallInServer();
}

}  // namespace
}  // namespace zton
