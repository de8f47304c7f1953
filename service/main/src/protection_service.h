// CProtectionService: the one object of the resident service. It implements IAppHost, keeps the
// run-time state of protection (file monitor, anti-spam, firewall level, tray icon) and runs the
// start sequence that turns the stored settings into running protection.
#pragma once

#include <atomic>
#include <string>

#include "app_host.h"
#include "device_lock.h"
#include "scheduler.h"
#include "sms_command_chain.h"
#include "task_list.h"
#include "wipe_command.h"
#include "zep/store/event_log.h"
#include "zep/store/schedule_settings.h"
#include "zep/store/settings_store.h"

namespace zep::service {

inline constexpr WCHAR kStartupShortcutName[] = u"ZEPMobile7.lnk";
inline constexpr WCHAR kSettingsFileName[] = u"settings.dat";
// The context the service gives zepe for its callback.
inline constexpr int kServiceContext = 1;

// The main window's tray icon, as the service switches it.
class CTrayIconOwner {
public:
    virtual BOOL ShowTrayIcon(DWORD message, UINT id) = 0;

protected:
    ~CTrayIconOwner() = default;
};

class CProtectionService final : public IAppHost {
public:
    CProtectionService();
    ~CProtectionService();
    CProtectionService(const CProtectionService&) = delete;
    CProtectionService& operator=(const CProtectionService&) = delete;

    HRESULT StartService(HWND window);
    void ApplyProtectionSettings();
    void ApplyAntispamSettings(const ProtectionState& state);
    void ApplyFirewallLevel();
    HRESULT SetFirewallLevel(DWORD level);
    int SetSettingInternal(SettingsSectionId id, const void* record);
    BOOL IsNetworkBlocked();
    void WriteStartupShortcut();
    HRESULT ReloadAfterUpdate();

    // The schedule: the timed start armed for the earliest next run of the stored entries.
    void ArmSchedule();
    // Handler of "ZEP55_MSG_SCHEDULER": a task for every due entry; the number started, -1 when
    // the schedule cannot be read.
    int RunScheduledTasks();
    // The entry's next run computed again, stored (settings.dat saved) and, with arm, the timed
    // start armed again; -1 when the schedule cannot be read or has no such entry.
    int RescheduleEntry(DWORD id, BOOL arm);
    CScheduler& Scheduler() { return scheduler_; }
    // Handler of "ZEP55_MSG_TASKFINISHED": the task is taken off the list and destroyed; a
    // scheduled one then has its entry's next run computed again. 0; -1 for a task not listed or
    // a scheduled task whose entry is missing.
    int OnTaskFinished(CTask* task, int result);
    // The scheduler's part of a scheduled task's end: the entry of that type gets its next run.
    int RescheduleAfterTask(DWORD type);
    CTaskList& Tasks() { return tasks_; }

    void SetTrayOwner(CTrayIconOwner* owner) { tray_ = owner; }
    HWND Window() const { return window_; }
    CEventLog& EventLog() { return eventLog_; }
    // The anti-theft SMS commands; built by the start, read by the SMS routing.
    CSmsCommandChain& CommandChain() { return commandChain_; }
    CWipeCommand& WipeCommand() { return wipeCommand_; }
    CDeviceLock& DeviceLock() { return deviceLock_; }
    // The task tag of the anti-theft handlers' records: the next record id of the newer log
    // file when it has records, else of the older; -1 while the log is closed.
    DWORD AntiTheftTaskTag();
    const std::u16string& Folder() const { return programFolder_; }

    DWORD MonitorRunning() const { return monitorRunning_; }
    DWORD AntispamRunning() const { return antispamRunning_; }
    DWORD FirewallLevel() const { return firewallLevel_; }
    DWORD TrayShown() const { return trayShown_; }
    HRESULT ScannerLoadResult() const { return scannerLoadResult_; }
    void SetScannerLoadResult(HRESULT hr) { scannerLoadResult_ = hr; }

    // IAppHost
    int GetSetting(SettingsSectionId id, void* record, DWORD* size) override;
    int SetSetting(SettingsSectionId id, const void* record) override;
    HRESULT AddSpamListEntry(int list, const WCHAR* number, const WCHAR* text) override;
    HRESULT RemoveSpamListEntry(int list, const WCHAR* number, const WCHAR* text) override;
    HRESULT ReplaceSpamListEntry(int list, const WCHAR* oldNumber, const WCHAR* newNumber, const WCHAR* oldText,
                                 const WCHAR* newText) override;
    HRESULT GetFirstSpamListEntry(int list, AntispamEntry* out) override;
    HRESULT GetNextSpamListEntry(int list, AntispamEntry* out) override;
    int GetScheduleEntry(DWORD id, DWORD entry[7]) override;
    int SetScheduleEntry(DWORD id, DWORD period, DWORD flags, DWORD day, DWORD time) override;
    HRESULT StartFolderScan(const WCHAR* path, IScanSink* sink) override;
    HRESULT Reserved() override;
    HRESULT StartDeviceScan(IScanSink* sink) override;
    HRESULT StartUpdate(IUpdateCallback* callback) override;
    HRESULT FindFirstQuarantined(HANDLE* search, QuarantineInfo* out) override;
    HRESULT FindNextQuarantined(HANDLE search, QuarantineInfo* out) override;
    HRESULT GetQuarantinedInfo(const WCHAR* quarantineFile, QuarantineInfo* out) override;
    HRESULT DeleteQuarantined(const WCHAR* quarantineFile) override;
    HRESULT EmptyQuarantine() override;
    HRESULT RestoreQuarantined(const WCHAR* destination, const WCHAR* quarantineFile) override;
    HRESULT ComputeDigest(const void* data, DWORD length, BYTE* out, DWORD outLength) override;

private:
    void LogAntiTheftChanges(const void* record);
    bool ReadSchedule(ScheduleSettings* schedule);

    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> monitorRunning_{0};
    std::atomic<DWORD> antispamRunning_{0};
    std::atomic<DWORD> firewallLevel_{0};
    std::atomic<DWORD> trayShown_{0};
    std::atomic<HRESULT> scannerLoadResult_{0};
    std::atomic<CTrayIconOwner*> tray_{nullptr};
    CScheduler scheduler_;
    CEventLog eventLog_;
    // After the log: the tasks write to it up to their end.
    CTaskList tasks_;
    std::u16string programFolder_;
    std::u16string settingsPath_;
    CSmsCommandChain commandChain_;
    CWipeCommand wipeCommand_{this};
    // Last: its threads use the members above until it has ended them.
    CDeviceLock deviceLock_{this};
};

// The singleton, created on the first call.
CProtectionService* GetService();
// Destroys the singleton (shutdown), once no report of zepe's callback thread is inside it.
void DestroyService();

// Held by zepe's callback thread around each report: the service while it lives, NULL once its
// shutdown began; DestroyService waits for the reports inside it.
class CServiceReport {
public:
    CServiceReport();
    ~CServiceReport();
    CServiceReport(const CServiceReport&) = delete;
    CServiceReport& operator=(const CServiceReport&) = delete;
    CProtectionService* Service() const { return service_; }

private:
    CProtectionService* service_;
};

}  // namespace zep::service
