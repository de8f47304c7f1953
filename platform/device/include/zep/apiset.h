// The kernel's table of API sets and calls into the device's server processes.
//
// The file-system server (API set 20) and the device manager (API set 19) are host programs of
// the layer (zepfilesys, zepdevmgr). Each listens on a Unix socket in "\.zep\servers" (folder
// 0700, sockets 0600) and talks only to processes of the device's own user (peer credentials,
// checked on both ends). A client asks a server to load a module there (PerformCallBack4 with
// LoadLibraryW); the module's load routine runs on a server thread bound to that caller, so
// GetCallerProcess answers the caller's id. A server that dies fails the call at once.
//
// On the device a process handle's value was the process id; here too the process values these
// calls give and take are process ids cast to HANDLE, comparable with GetCurrentProcessId().
#pragma once

#include <atomic>

#include "zep/wintypes.h"

inline constexpr DWORD SH_COMM = 19;          // the device manager's set ("IPD0:" and the other stream devices)
inline constexpr DWORD SH_FILESYS_APIS = 20;  // the file-system server's set
inline constexpr DWORD NUM_API_SETS = 32;

// Every process permission bit, for SetProcPermissions.
inline constexpr DWORD PROC_PERMISSIONS_ALL = 0xFFFFFFFFu;

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_RELEASE = 0x8000;

struct CALLBACKINFO {
    HANDLE hProc;     // the server process (its id)
    FARPROC pfn;      // the function to run there: only LoadLibraryW is served
    LPVOID pvArg0;    // its first argument: the module's device path or name
};

extern "C" {
// Kernel mode and process permissions: nothing is privileged here (every process of the device
// belongs to one user), so both only record the thread's setting and give the previous one.
ZEPPLAT_API BOOL SetKMode(BOOL kernelMode);
ZEPPLAT_API DWORD SetProcPermissions(DWORD permissions);
// The process on whose behalf this thread runs: the client while a server thread serves its
// call, else the current process.
ZEPPLAT_API HANDLE GetCallerProcess();
// Pointers need no mapping between processes here: arguments are copied to the server.
ZEPPLAT_API LPVOID MapPtrToProcess(LPVOID pointer, HANDLE process);
// Runs info->pfn in the server process info->hProc with info->pvArg0. Only LoadLibraryW (as
// GetProcAddress of "coredll.dll" gives it) is served: the result is nonzero when the server
// loaded the module (the low 32 bits of its module handle there, 1 when those are 0), 0 with the
// server's last error when it did not. ERROR_NOT_SUPPORTED for another function,
// ERROR_INVALID_HANDLE when hProc serves no API set, ERROR_ACCESS_DENIED when the server
// refuses the caller, ERROR_BROKEN_PIPE when the server died before it answered.
ZEPPLAT_API DWORD PerformCallBack4(CALLBACKINFO* info, LPVOID arg1, LPVOID arg2, LPVOID arg3);
// Committed, zero-filled memory of this process (the method-table copies of the API sets live
// in the server that uses them); released with VirtualFree(MEM_RELEASE).
ZEPPLAT_API LPVOID CeVirtualSharedAlloc(LPVOID address, DWORD size, DWORD allocationType);
ZEPPLAT_API BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
}

namespace zep {

// The process that serves an API set (its id as a HANDLE); NULL with ERROR_NOT_READY while no
// server of the device runs, ERROR_ACCESS_DENIED when it refuses this process,
// ERROR_INVALID_PARAMETER for a set no host serves.
ZEPPLAT_API HANDLE ApiSetServerProcess(DWORD apiSet);

// The method table of an API set in the process that serves it. A module loaded there may point
// `methods` at its own copy (entries by index, `count` of them); callers of the set read it at
// each call. Elsewhere, and for sets this process does not serve, ServedApiSet gives nullptr.
struct ApiSetTable {
    std::atomic<const FARPROC*> methods{nullptr};
    std::atomic<DWORD> count{0};
};
ZEPPLAT_API ApiSetTable* ServedApiSet(DWORD apiSet);

// Entries of the file-system set's table.
inline constexpr DWORD FILESYS_METHOD_CREATEFILEW = 9;
inline constexpr DWORD FILESYS_METHOD_COUNT = 10;
// Entries of the device manager's set: opening a stream device by name
// (HANDLE (*)(LPCWSTR name, DWORD access, DWORD share)).
inline constexpr DWORD COMM_METHOD_OPEN_DEVICE = 0;
inline constexpr DWORD COMM_METHOD_COUNT = 1;

// Host program side: serves the API set on the device's socket until SIGTERM or SIGINT. Calls
// ready() once it accepts callers. false (with a message on stderr) when it cannot serve, e.g.
// another server of the set is running.
ZEPPLAT_API bool RunServerHost(DWORD apiSet, void (*ready)());

// What the suite's injected modules do, the same for every server: load a module into the
// process that serves an API set (LoadLibraryW from "coredll.dll" run there by PerformCallBack4,
// in kernel mode with every process permission), and tell whether this process is the server of
// a set (only a process that serves the set can be: others do not ask the table).
ZEPPLAT_API bool LoadModuleIntoServer(DWORD apiSet, HMODULE module);
ZEPPLAT_API bool IsApiSetServer(DWORD apiSet);

// Hands a crafted packet to the device manager's IP hooks, as if the stack had seen it
// (direction 0 outgoing, 1 incoming; linkHeader: the packet starts with an Ethernet header).
// Returns true with the hooks' verdict (0 forward, 1 drop), false with the last error set.
ZEPPLAT_API bool InjectPacketIntoServer(const void* bytes, DWORD length, DWORD direction,
                                        bool linkHeader, DWORD* verdict);

}  // namespace zep
