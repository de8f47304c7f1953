// The client half: the hand-shake event, Firewall_SM and the injection into the device manager.
#include <mutex>

#include "channel/channel.h"
#include "handshake.h"
#include "qrtfwall/firewall.h"
#include "zep/apiset.h"

namespace qrtfwall {
namespace {


// The service's main thread and its device-lock watcher both start and stop the client.
std::mutex g_lock;
unsigned g_clients = 0;
zep::UniqueHandle g_event;

bool InjectIntoServer() { return zep::LoadModuleIntoServer(SH_COMM, zep::CurrentModule()); }

}  // namespace
}  // namespace qrtfwall

using namespace qrtfwall;

extern "C" __attribute__((visibility("default"))) BOOL start_client() {
    std::lock_guard lock(g_lock);
    if (g_clients > 0) {
        ++g_clients;
        return TRUE;
    }
    g_event.reset(CreateEventW(nullptr, FALSE, FALSE, kHandshakeEvent));
    bool channel = CreateShared(Firewall_SM, 0) != nullptr;
    if (!g_event || !channel || !InjectIntoServer()) {
        g_event.reset();
        if (channel) CloseShared(Firewall_SM);
        return FALSE;
    }
    SetEvent(g_event.get());
    g_clients = 1;
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) BOOL stop_client() {
    std::lock_guard lock(g_lock);
    if (g_clients == 0) return FALSE;
    if (--g_clients == 0) {
        g_event.reset();
        CloseShared(Firewall_SM);
    }
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) BOOL send_command(const FirewallCommand* command) {
    {
        std::lock_guard lock(g_lock);
        if (g_clients == 0 || command == nullptr) return FALSE;
    }
    return AddShared(Firewall_SM, command, sizeof(*command), INFINITE) == 0 ? TRUE : FALSE;
}
