// The client half: the hand-shake event, FileMonitor_SM and the injection into the file-system
// server.
#include <mutex>

#include "channel/channel.h"
#include "handshake.h"
#include "zep/apiset.h"
#include "zton/zton.h"

namespace zton {
namespace {

// Guards g_clients and g_event.
std::mutex g_lock;
unsigned g_clients = 0;
zep::UniqueHandle g_event;

bool InjectIntoServer() { return zep::LoadModuleIntoServer(SH_FILESYS_APIS, zep::CurrentModule()); }

bool Terminated(const WCHAR* text, DWORD capacity) {
    for (DWORD i = 0; i < capacity; ++i)
        if (text[i] == 0) return true;
    return false;
}

}  // namespace

__attribute__((visibility("default"))) bool start_client() {
    std::lock_guard lock(g_lock);
    if (g_clients > 0) {
        ++g_clients;
        return true;
    }
    // Auto-reset and not yet signalled: the SetEvent below releases a single wait.
    g_event.reset(CreateEventW(nullptr, FALSE, FALSE, kHandshakeEvent));
    bool channel = g_event && CreateShared(FileMonitor_SM, 0) != nullptr;
    // A failure at any step undoes the earlier ones and leaves the count at 0, so a later call
    // starts afresh.
    if (!g_event || !channel || !InjectIntoServer()) {
        g_event.reset();
        if (channel) CloseShared(FileMonitor_SM);
        return false;
    }
    // Signalled once the injection has succeeded and before a command can be sent, because the
    // command thread takes this signal as the start of a new client and drops the former settings.
    SetEvent(g_event.get());
    g_clients = 1;
    return true;
}

__attribute__((visibility("default"))) bool stop_client() {
    std::lock_guard lock(g_lock);
    if (g_clients == 0) return false;
    if (--g_clients == 0) {
        g_event.reset();
        CloseShared(FileMonitor_SM);
    }
    return true;
}

__attribute__((visibility("default"))) bool send_command(const Command& command) {
    {
        // Released before AddShared, whose wait has no limit: holding it there would block
        // start_client and stop_client as well.
        std::lock_guard lock(g_lock);
        if (g_clients == 0) return false;
    }
    if (command.type == MONITOR_CMD_BASES && !Terminated(command.payload.basesPath, MONITOR_BASES_PATH_CHARS))
        return false;
    return AddShared(FileMonitor_SM, &command, sizeof(command), INFINITE) == 0;
}

}  // namespace zton
