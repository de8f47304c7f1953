// The service object: construction over the settings store, the start sequence and the
// operations that re-apply settings.
#include "protection_service.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "antispam_binding.h"
#include "sdk_events.h"
#include "sdk_proxy.h"
#include "service_log.h"
#include "sim_watch.h"
#include "zep/device.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/path_settings.h"
#include "zep/store/protection_state.h"
#include "zep/text.h"

namespace zep::service {
namespace {

// Owns the service, while g_liveService is only the pointer handed out. Keeping them apart lets
// DestroyService hide the object before it destroys it.
std::unique_ptr<CProtectionService>& ServiceSlot() {
    static std::unique_ptr<CProtectionService> service;
    return service;
}

}  // namespace

// The singleton as the callback thread may see it, and the reports inside it.
std::atomic<CProtectionService*> g_liveService{nullptr};
std::atomic<int> g_reportsInside{0};

CProtectionService* GetService() {
    static std::once_flag once;
    // Runs once per process, so after DestroyService this function returns null and builds no
    // second service. The constructor must not call GetService, as it would wait on its own
    // call_once.
    std::call_once(once, [] {
        ServiceSlot() = std::make_unique<CProtectionService>();
        g_liveService = ServiceSlot().get();
    });
    return g_liveService.load();
}

void DestroyService() {
    // The pointer is cleared before the wait, so a report arriving now gets null and the count can
    // only drain. Calling this from inside a report would wait forever.
    g_liveService = nullptr;
    while (g_reportsInside.load() > 0) Sleep(5);
    ServiceSlot().reset();
}

CServiceReport::CServiceReport() {
    // Counted before the pointer is read. In the other order DestroyService could see a count of
    // zero between the two steps and delete the service this report is about to use.
    ++g_reportsInside;
    service_ = GetService();
}

CServiceReport::~CServiceReport() { --g_reportsInside; }

CProtectionService::CProtectionService() : programFolder_(ProgramFolder()) {
    CSettingsStore* store = GetSettingsStore();
    store->ResetAll(programFolder_.c_str());
    // No separator is added, so ProgramFolder has to end with one.
    settingsPath_ = programFolder_ + kSettingsFileName;
    store->Load(settingsPath_.c_str());
}

CProtectionService::~CProtectionService() {
    GetSettingsStore()->Save(settingsPath_.c_str());
    CZEPSdkProxy::ReleaseQuarantine();
}

// ReloadAfterUpdate runs this again with the same window, so every step has to bear repetition. A
// failing step is not reported here: the result is S_OK in every case, and the scanner's outcome
// is kept in scannerLoadResult_.
HRESULT CProtectionService::StartService(HWND window) {
    PathSettings paths{};
    GetSetting(SECTION_PATHS, &paths, nullptr);
    window_ = window;
    tasks_.SetWindow(window);
    CZEPSdkProxy::LoadQuarantine(programFolder_.c_str(), paths.paths[PATH_BACKUP_FOLDER].path);
    CZEPSdkProxy::LoadAntispam(programFolder_.c_str(), &OnSdkEvent, kServiceContext);
    const DWORD tag = AntiTheftTaskTag();
    wipeCommand_.SetContext({tag, &eventLog_});
    deviceLock_.SetContext({tag, &eventLog_});
    // A second start finds both linked and leaves the chain as it is.
    commandChain_.Append(SMS_HANDLER_ANSWERS, &wipeCommand_);
    commandChain_.Append(SMS_HANDLER_ANSWERS, &deviceLock_);
    // Made before Open, which puts the log files there. On later starts the folder exists and the
    // failure is ignored.
    CreateDirectoryW(paths.paths[PATH_REPORTS_FOLDER].path, nullptr);
    eventLog_.Open(paths.paths[PATH_REPORTS_FOLDER].path, EVENT_LOG_DEFAULT_CAPACITY);
    CheckSimCard(this);
    AntiTheftSettings antiTheft{};
    if (GetSetting(SECTION_ANTITHEFT, &antiTheft, nullptr) == 0 && (antiTheft.features & ANTITHEFT_DEVICE_LOCKED))
        deviceLock_.StartLock(TRUE);
    ApplyProtectionSettings();
    ArmSchedule();
    ApplyFirewallLevel();
    return S_OK;
}

DWORD CProtectionService::AntiTheftTaskTag() {
    CEventLogFile& first = eventLog_.File(0);
    CEventLogFile& second = eventLog_.File(1);
    // With both files open the higher generation is the newer one: generations 4 and 5 pick the
    // second file. A file that is not open never wins over an open one.
    const bool secondNewer = second.IsOpen() && (!first.IsOpen() || second.GetGeneration() > first.GetGeneration());
    CEventLogFile& newer = secondNewer ? second : first;
    CEventLogFile& older = secondNewer ? first : second;
    return newer.GetCount() > 0 ? newer.GetNextRecordId() : older.GetNextRecordId();
}

void CProtectionService::ApplyProtectionSettings() {
    ProtectionState state{};
    GetSetting(SECTION_PROTECTION, &state, nullptr);
    // Acts only where the stored switch and monitorRunning_ differ, so applying unchanged settings
    // neither restarts the monitor nor logs anything.
    if (!state.realTimeOn && monitorRunning_) {
        // The scanner is released only after the monitor has stopped. If the stop fails, the flag
        // stays set and the next apply tries again.
        if (StopComponent(COMPONENT_MONITOR) >= 0) {
            monitorRunning_ = 0;
            CZEPSdkProxy::ReleaseScanner();
            LogEvent(eventLog_, QR_EV_RTP_STOPPED, EVENT_TASK_NONE, {});
        }
    } else if (state.realTimeOn && !monitorRunning_) {
        HRESULT loaded = CZEPSdkProxy::LoadScanner(programFolder_.c_str(), &OnSdkEvent, kServiceContext);
        // Kept even when the load failed, because ReloadAfterUpdate decides by it. The monitor
        // start is tried either way.
        scannerLoadResult_ = loaded;
        if (StartComponent(COMPONENT_MONITOR, u"", 0, 0, 0) < 0) {
            monitorRunning_ = 0;
            // Gives back the load made above, which no running monitor will release later. A
            // failed load has nothing to give back.
            if (loaded == S_OK) CZEPSdkProxy::ReleaseScanner();
        } else {
            monitorRunning_ = 1;
            LogEvent(eventLog_, QR_EV_RTP_STARTED, EVENT_TASK_NONE, {});
        }
    }
    ApplyAntispamSettings(state);
    CTrayIconOwner* tray = tray_;
    // One icon stands for both components, so this has to follow ApplyAntispamSettings, which may
    // change antispamRunning_.
    bool running = monitorRunning_ || antispamRunning_;
    if (running && !trayShown_) {
        if (tray) tray->ShowTrayIcon(NIM_ADD, 101);
        trayShown_ = 1;
    } else if (!running) {
        if (tray) tray->ShowTrayIcon(NIM_DELETE, 101);
        trayShown_ = 0;
    }
    WriteStartupShortcut();
}

void CProtectionService::ApplyAntispamSettings(const ProtectionState& state) {
    // The upper 16 bits are the filter flags, and the lower 16 are only tested for zero. For
    // example 0x00030001 gives flags 3 and, further down, unknownBlocked 0, while 0x00030000 gives
    // unknownBlocked 1.
    const DWORD flags = state.antispamOptions >> 16;
    if (!state.antispamOn) {
        // The empty folder keeps the rule client asking (for the SMS commands) without lists.
        StopComponent(COMPONENT_ANTISPAM);
        if (StartComponent(COMPONENT_ANTISPAM, nullptr, 0, 0, 0) >= 0) {
            // Only a stop that happened is logged, not every apply while it is off.
            if (antispamRunning_.exchange(0)) LogEvent(eventLog_, QR_EV_ANTISPAM_STOPPED, EVENT_TASK_NONE, {});
        }
        return;
    }
    const bool running = antispamRunning_;
    if (running) StopComponent(COMPONENT_ANTISPAM);
    {
        std::lock_guard lock(BindingLock());
        Antispam().setFlags.load()(flags);
    }
    HRESULT hr = StartComponent(COMPONENT_ANTISPAM, programFolder_.c_str(), 0, 0, 0);
    if (running) return;  // a restart with new flags: the flag stays, nothing is logged
    if (hr < 0) {
        antispamRunning_ = 0;
        return;
    }
    antispamRunning_ = 1;
    const DWORD unknownBlocked = (state.antispamOptions & 0xFFFF) == 0 ? 1 : 0;
    LogEvent(eventLog_, QR_EV_ANTISPAM_STARTED, EVENT_TASK_NONE, {flags, unknownBlocked});
}

void CProtectionService::ApplyFirewallLevel() {
    FirewallSettings firewall{};
    if (GetSetting(SECTION_FIREWALL, &firewall, nullptr) != 0) return;
    DWORD level = firewall.level;
    // A level above 3 matches neither branch and leaves the firewall as it is.
    if (level >= 1 && level <= 3) {
        if (level != firewallLevel_) SetFirewallLevel(level);
    } else if (level == 0 && firewallLevel_ != 0) {
        // The component is started once with 0 between two stops, so the last level it was given
        // is 0 and not the old one.
        WORD open = 0;
        StopComponent(COMPONENT_FIREWALL);
        StartComponent(COMPONENT_FIREWALL, &open, 0, 0, 0);
        StopComponent(COMPONENT_FIREWALL);
        firewallLevel_ = 0;
        LogEvent(eventLog_, QR_EV_FIREWALL_LEVEL, EVENT_TASK_NONE, {DWORD{0}});
    }
}

HRESULT CProtectionService::SetFirewallLevel(DWORD level) {
    if (firewallLevel_ != 0) {
        // A failed stop returns with firewallLevel_ unchanged, since the old level is still taken
        // to be in force.
        HRESULT stopped = StopComponent(COMPONENT_FIREWALL);
        if (stopped < 0) return stopped;
    }
    WORD argument = static_cast<WORD>(level);
    HRESULT hr = StartComponent(COMPONENT_FIREWALL, &argument, 0, 0, 0);
    // The old level is already stopped here, so a failed start counts as 0. Going from 1 to 3 and
    // failing stores 0, and the next ApplyFirewallLevel sees 3 against 0 and tries again.
    DWORD applied = hr >= 0 ? level : 0;
    LogEvent(eventLog_, QR_EV_FIREWALL_LEVEL, EVENT_TASK_NONE, {applied});
    firewallLevel_ = applied;
    return hr;
}

// Only the protection section takes effect at once. After storing another section the caller has
// to apply it, as SetScheduleEntry does with ArmSchedule. A rejected record is neither applied nor
// saved.
int CProtectionService::SetSettingInternal(SettingsSectionId id, const void* record) {
    int rc = GetSettingsStore()->SetRaw(id, record);
    if (rc != 0) return rc;
    if (id == SECTION_PROTECTION) ApplyProtectionSettings();
    GetSettingsStore()->Save(settingsPath_.c_str());
    return 0;
}

BOOL CProtectionService::IsNetworkBlocked() {
    FirewallSettings firewall{};
    GetSetting(SECTION_FIREWALL, &firewall, nullptr);
    return firewall.level > 2;
}

void CProtectionService::WriteStartupShortcut() {
    WCHAR folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_STARTUP, FALSE)) return;
    std::u16string path = std::u16string(folder) + u"\\" + kStartupShortcutName;
    WCHAR image[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, image, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and a shortcut to a cut path would start
    // nothing.
    if (length == 0 || length >= MAX_PATH) return;
    std::FILE* file = _wfopen(path.c_str(), u"w");
    if (!file) return;
    std::string text = "99#\"" + WideToUtf8(std::u16string_view(image, length)) + "\"";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

HRESULT CProtectionService::ReloadAfterUpdate() {
    // A start whose zepe never initialised (no bases then) has nothing to reload: start again.
    if (scannerLoadResult_ == S_OK && Zepe().initialised) return Zepe().reloadBases.load()();
    StartService(window_);
    // The start loads the scanner only for a monitor to be started; without one the result would
    // still be the old load's, and the update would take good new bases for bad ones.
    if (!monitorRunning_) {
        const HRESULT loaded = CZEPSdkProxy::LoadScanner(programFolder_.c_str(), &OnSdkEvent, kServiceContext);
        scannerLoadResult_ = loaded;
        // Loaded only to learn whether the new bases work, and released at once because no monitor
        // is there to use it.
        if (loaded == S_OK) CZEPSdkProxy::ReleaseScanner();
    }
    return scannerLoadResult_;
}

}  // namespace zep::service
