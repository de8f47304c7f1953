/*
 * Keeps the registered monitors in a list and drives the file monitor's client through commands.
 * Each monitor holds one client reference from Register until it is destroyed. The settings last
 * sent are also kept in g_sent under their own mutex, so that SentMonitorSettings can read them
 * from another thread.
 */
#include "kernel.h"

#include <mutex>
#include <new>

#include "sdk_state.h"
#include "zep/sync.h"
#include "zep/winerror.h"

namespace zepe {

namespace {

std::mutex g_sentLock;
zton::MonitorSettings g_sent{};

void SendSettings(DWORD enabled, DWORD flags, int action, DWORD timeout) {
    zton::Command command{};
    command.type = zton::MONITOR_CMD_SETTINGS;
    command.payload.settings = {enabled, GetCurrentProcessId(), flags, static_cast<DWORD>(action), timeout, 0};
    {
        // Stored before the command goes out, so a request that follows at once is already
        // compared with the new settings. The lock is released before sending.
        std::lock_guard<std::mutex> hold(g_sentLock);
        g_sent = command.payload.settings;
    }
    zton::send_command(command);
}

}  // namespace

zton::MonitorSettings SentMonitorSettings() {
    std::lock_guard<std::mutex> hold(g_sentLock);
    return g_sent;
}

void SendMonitorBases() {
    zton::Command command{};
    if (zton::MakeBasesCommand(BasesPath(), &command)) zton::send_command(command);
}

CMonitor::~CMonitor() {
    if (clientStarted_) zton::stop_client();
}

// The client starts first because commands are dropped without it, and the bases path goes out
// before the command that enables monitoring.
void CMonitor::Register() {
    clientStarted_ = zton::start_client();
    SendMonitorBases();
    SendSettings(1, flags_, action_, timeout_);
}

void CMonitor::Unregister() {
    stopped_ = true;
    SendSettings(0, flags_, action_, timeout_);
    path_.clear();
    path_.shrink_to_fit();
}

// The id is checked before anything is sent, so a duplicate leaves the file monitor untouched. A
// null path is stored as empty.
DWORD CKernel::AddMonitor(int id, const WCHAR* path, DWORD flags, int action, DWORD timeout) {
    SetLastError(0);
    if (Find(id)) return ERROR_ALREADY_EXISTS;
    try {
        auto monitor = std::make_unique<CMonitor>(id, path ? std::u16string(path) : std::u16string(), flags, action,
                                                  timeout);
        monitor->Register();
        monitors_.push_back(std::move(monitor));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

// Unregister runs before the erase, because destroying the monitor gives back the client reference
// that its last command still needs.
DWORD CKernel::RemoveMonitor(int id) {
    for (auto at = monitors_.begin(); at != monitors_.end(); ++at) {
        if ((*at)->Id() != id) continue;
        (*at)->Unregister();
        monitors_.erase(at);
        return 0;
    }
    return ERROR_FILE_NOT_FOUND;
}

void CKernel::RemoveAllMonitors() {
    monitors_.clear();
    // A later start of the front holds other processes' requests to what it sends then.
    std::lock_guard<std::mutex> hold(g_sentLock);
    g_sent = zton::MonitorSettings{};
}

const CMonitor* CKernel::Find(int id) const {
    for (const auto& monitor : monitors_)
        if (monitor->Id() == id) return monitor.get();
    return nullptr;
}

}  // namespace zepe
