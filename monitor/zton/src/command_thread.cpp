#include "command_thread.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "channel/channel.h"
#include "file_patterns.h"
#include "handshake.h"
#include "monitor_state.h"

namespace zton {
namespace {

constexpr DWORD kPollMs = 5000;

std::atomic<bool> g_stop{false};
zep::UniqueHandle g_thread;

bool IsMonitorClientAlive() {
    zep::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, kHandshakeEvent));
    return event.valid();
}

// A client that restarted within one poll sets the event again after its injection, before its
// first command: the commands that follow belong to a new client, which starts from nothing.
bool NewClientHandshook() {
    zep::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, kHandshakeEvent));
    return event && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

void ForgetClient() { ApplyMonitorSettings(MonitorSettings{}, SETTINGS_ALL); }

bool Handshake() {
    zep::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, kHandshakeEvent));
    if (!event) return false;
    return WaitForSingleObject(event.get(), INFINITE) == WAIT_OBJECT_0;
}

bool OpenChannels() {
    bool done = CreateShared(FileMonitor_SM, 0) != nullptr;
    done = done && CreateShared(ScanInput_SM, 0) != nullptr;
    done = done && CreateShared(Result_SM, 0) != nullptr;
    if (done) {
        std::unique_lock use(ScanChannels().Use());
        ScanChannels().SetOpen(true);
    }
    return done;
}

// Once no hook is inside a request (the disabled monitor ends every wait within a poll).
void CloseChannels() {
    std::unique_lock use(ScanChannels().Use());
    ScanChannels().SetOpen(false);
    CloseShared(Result_SM);
    CloseShared(ScanInput_SM);
    CloseShared(FileMonitor_SM);
}

void Serve(const Command& command) {
    if (command.type == MONITOR_CMD_SETTINGS) {
        ApplyMonitorSettings(command.payload.settings, SETTINGS_ALL);
    } else if (command.type == MONITOR_CMD_BASES) {
        WCHAR path[MONITOR_BASES_PATH_CHARS];
        std::copy(command.payload.basesPath, command.payload.basesPath + MONITOR_BASES_PATH_CHARS, path);
        // A path without its terminator was cut by its sender: never load another file.
        if (std::find(path, path + MONITOR_BASES_PATH_CHARS, u'\0') != path + MONITOR_BASES_PATH_CHARS)
            LoadPatterns(path);
    }
}

DWORD MonitorCommandThread(LPVOID) {
    while (!g_stop.load()) {
        if (!Handshake() || g_stop.load()) return 0;
        if (!OpenChannels()) {
            CloseChannels();
            return 0;
        }
        while (!g_stop.load()) {
            Command command{};
            DWORD got = GetShared(FileMonitor_SM, &command, sizeof(command), kPollMs);
            if (NewClientHandshook()) ForgetClient();
            if (got == WAIT_TIMEOUT) {
                if (IsMonitorClientAlive()) continue;
                Settings().enabled = 0;
                CloseChannels();
                break;  // wait for a new client's hand-shake
            }
            if (got == 0) Serve(command);
            else Sleep(kPollMs);  // a broken channel: do not spin
        }
    }
    CloseChannels();
    return 0;
}

}  // namespace

bool StartMonitorThread() {
    g_stop = false;
    g_thread.reset(CreateThread(nullptr, 0, MonitorCommandThread, nullptr, 0, nullptr));
    return g_thread.valid();
}

bool StopMonitorThread() {
    g_stop = true;
    if (!g_thread) return true;
    // The hand-shake wait ends only with an event: give it one.
    zep::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, kHandshakeEvent));
    if (event) SetEvent(event.get());
    if (WaitForSingleObject(g_thread.get(), INFINITE) != WAIT_OBJECT_0) {
        g_stop = false;
        return false;
    }
    g_thread.reset();
    return true;
}

}  // namespace zton
