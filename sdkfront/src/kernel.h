// CKernel: the registry of on-access monitors (ids 0..11) behind AddMonitor and RemoveMonitor.
// The kernel lock of the SDK front's state guards every call.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "zep/wintypes.h"
#include "zton/zton.h"

namespace zepe {

// The settings last sent to the file monitor: a request from another process is held to them.
zton::MonitorSettings SentMonitorSettings();
// MONITOR_CMD_BASES with the bases path; dropped while the monitor's client is not started.
void SendMonitorBases();

class CMonitor {
public:
    CMonitor(int id, std::u16string path, DWORD flags, int action, DWORD timeout)
        : id_(id), path_(std::move(path)), flags_(flags), action_(action), timeout_(timeout) {}
    // Gives back the client reference of Register, so that the client ends with the last holder.
    ~CMonitor();
    CMonitor(const CMonitor&) = delete;
    CMonitor& operator=(const CMonitor&) = delete;

    int Id() const { return id_; }
    const std::u16string& Path() const { return path_; }
    DWORD Flags() const { return flags_; }
    int Action() const { return action_; }
    DWORD Timeout() const { return timeout_; }
    bool Stopped() const { return stopped_; }
    // Starts the file monitor's client (one reference per monitor) and enables it with this
    // monitor's settings; the results are not used.
    void Register();
    // Disables the file monitor for every file, also while other monitors stay registered.
    void Unregister();

private:
    int id_;
    std::u16string path_;
    DWORD flags_;
    int action_;
    DWORD timeout_;
    bool stopped_ = false;
    bool clientStarted_ = false;
};

class CKernel {
public:
    // 0; ERROR_ALREADY_EXISTS for a registered id; ERROR_NOT_ENOUGH_MEMORY (nothing added).
    DWORD AddMonitor(int id, const WCHAR* path, DWORD flags, int action, DWORD timeout);
    // 0, or ERROR_FILE_NOT_FOUND when no monitor has the id.
    DWORD RemoveMonitor(int id);
    // Without a command to the file monitor.
    void RemoveAllMonitors();
    const CMonitor* Find(int id) const;
    std::size_t Count() const { return monitors_.size(); }

private:
    std::list<std::unique_ptr<CMonitor>> monitors_;
};

}  // namespace zepe
