/*
 * Feeds the packet filter's settings from the Firewall_SM channel on a thread of its own. Each
 * record received changes either the rule mask or the block-all flag in the shared Filter() state.
 * When the channel stays quiet for one poll period, the thread probes the hand-shake event, and if
 * that is gone it clears both settings and sleeps until a client signals again.
 */
#include "firewall_thread.h"

#include <atomic>

#include "channel/channel.h"
#include "packet_filter.h"
#include "qrtfwall/firewall.h"

namespace qrtfwall {
namespace {

constexpr LPCWSTR kHandshakeEvent = u"QRTFW.SDKEvent";
constexpr DWORD kPollMs = 5000;

std::atomic<bool> g_stop{false};
zep::UniqueHandle g_thread;

// The handle is closed on return, so the probe itself does not keep the event in existence.
bool IsClientAlive() {
    zep::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, kHandshakeEvent));
    return event.valid();
}

// The client is gone: filter nothing until a new client sets the event.
void WaitForNewClient() {
    Filter().ruleMask = 0;
    Filter().blockAll = 0;
    // If a client has already made the event, this opens the same one. It resets automatically, so
    // a signal set before the wait is kept and ends it at once.
    zep::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, kHandshakeEvent));
    if (event) WaitForSingleObject(event.get(), INFINITE);
}

void Apply(const FirewallCommand& command) {
    if (command.type == FW_CMD_SET_MASK) Filter().ruleMask = command.value;
    else if (command.type == FW_CMD_BLOCK_ALL) Filter().blockAll = static_cast<BYTE>(command.value & 0xFF);
}

DWORD FirewallCommandThread(LPVOID) {
    while (!g_stop.load()) {
        FirewallCommand command{};
        DWORD got = GetShared(Firewall_SM, &command, sizeof(command), kPollMs);
        if (got == WAIT_TIMEOUT) {
            if (!IsClientAlive()) WaitForNewClient();
            continue;
        }
        if (got == 0) Apply(command);
        else Sleep(kPollMs);  // a broken channel: do not spin
    }
    return 0;
}

}  // namespace

bool StartFirewallThread() {
    if (CreateShared(Firewall_SM, 0) == nullptr) return false;
    // Cleared before the thread is created; a true value left by an earlier stop would end the new
    // thread immediately.
    g_stop = false;
    g_thread.reset(CreateThread(nullptr, 0, FirewallCommandThread, nullptr, 0, nullptr));
    if (!g_thread) {
        CloseShared(Firewall_SM);
        return false;
    }
    return true;
}

void StopFirewallThread() {
    g_stop = true;
    if (g_thread) WaitForSingleObject(g_thread.get(), INFINITE);
    g_thread.reset();
    CloseShared(Firewall_SM);
}

}  // namespace qrtfwall
