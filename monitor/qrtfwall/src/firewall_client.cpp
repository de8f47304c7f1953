// The client half: the hand-shake event, Firewall_SM and the injection into the device manager.
#include <mutex>

#include "channel/channel.h"
#include "qrtfwall/firewall.h"
#include "zep/apiset.h"

namespace qrtfwall {
namespace {

constexpr LPCWSTR kHandshakeEvent = u"QRTFW.SDKEvent";

// The service's main thread and its device-lock watcher both start and stop the client.
std::mutex g_lock;
unsigned g_clients = 0;
zep::UniqueHandle g_event;

bool InjectIntoServer() {
    FARPROC load = GetProcAddress(GetModuleHandleW(u"coredll.dll"), "LoadLibraryW");
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(zep::CurrentModule(), path, MAX_PATH);
    if (load == nullptr || length == 0 || length >= MAX_PATH) return false;
    BOOL mode = SetKMode(TRUE);
    DWORD permissions = SetProcPermissions(PROC_PERMISSIONS_ALL);
    HANDLE server = zep::ApiSetServerProcess(SH_COMM);
    DWORD loaded = 0;
    if (server != nullptr) {
        CALLBACKINFO info{server, reinterpret_cast<FARPROC>(MapPtrToProcess(reinterpret_cast<LPVOID>(load), server)),
                          MapPtrToProcess(path, server)};
        loaded = PerformCallBack4(&info, nullptr, nullptr, nullptr);
    }
    SetProcPermissions(permissions);
    SetKMode(mode);
    return loaded != 0;
}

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
