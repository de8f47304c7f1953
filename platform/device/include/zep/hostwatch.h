// Host files of the device, watched in the file-system server. Host programs that write into the
// host folders mounted into the device (a download folder mounted as "\Storage Card", say; a
// folder that is a mount of its own is watched whole, any other for the files right in it)
// never call the layer;
// where the machine allows fanotify (root, or CAP_SYS_ADMIN), the server holds each host
// process's open of a device file until a module's open hook has answered, and tells the
// module of every close after a write. Opens of the server itself and of the device's own
// processes (those connected to the server) are answered at once: their calls ran the hooks
// already. An open is never held past 30 s: it is then allowed and the fact logged. Without the
// privilege the server says once that host files are not watched and goes on.
#pragma once

#include "zep/wintypes.h"

namespace zep {

struct HostFileHooks {
    // false: the open is refused (the file was removed by the scan).
    bool (*open)(LPCWSTR devicePath, DWORD pid);
    void (*closeWrite)(LPCWSTR devicePath, DWORD pid);
};

// In the file-system server: the module's hooks (nullptr: none). The hooks stay installed for
// the life of the server process.
ZEPPLAT_API void SetHostFileHooks(const HostFileHooks* hooks);

// How long a host open waits for the hooks at most.
inline constexpr DWORD HOST_OPEN_LIMIT_MS = 30000;

}  // namespace zep
