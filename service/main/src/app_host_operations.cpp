// The service's IAppHost operations: settings, lists, schedule, tasks, quarantine and digest.
#include <cstring>

#include "library_bindings.h"
#include "protection_service.h"
#include "service_log.h"
#include "zep/service/gost_hash.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/product_status.h"
#include "zep/store/schedule_settings.h"

namespace zep::service {

int CProtectionService::GetSetting(SettingsSectionId id, void* record, DWORD*) {
    int rc = GetSettingsStore()->Get(id, record);
    if (id != SECTION_STATUS || rc != 0) return rc;
    auto* status = static_cast<ProductStatus*>(record);
    if (Zepe().getBasesInfo.load()(&status->bases) < 0) std::memset(&status->bases, 0, sizeof status->bases);
    status->protectionRunning = monitorRunning_ | (antispamRunning_ << 16);
    status->scannerLoadResult = static_cast<DWORD>(scannerLoadResult_.load());
    status->firewallLevel = firewallLevel_;
    return 0;
}

void CProtectionService::LogAntiTheftChanges(const void* record) {
    AntiTheftSettings incoming{};
    std::memcpy(&incoming, record, sizeof incoming);
    AntiTheftSettings stored{};
    GetSettingsStore()->Get(SECTION_ANTITHEFT, &stored);
    constexpr struct {
        WORD bit;
        BYTE type;
    } kSwitches[] = {{ANTITHEFT_SIM_WATCH, QR_EV_SIM_WATCH_SWITCHED},
                     {ANTITHEFT_SMS_BLOCK, QR_EV_SMS_BLOCK_SWITCHED},
                     {ANTITHEFT_SMS_CLEAN, QR_EV_SMS_CLEAN_SWITCHED}};
    for (const auto& s : kSwitches) {
        if ((incoming.features & s.bit) == (stored.features & s.bit)) continue;
        LogEvent(eventLog_, s.type, EVENT_TASK_NONE, {DWORD{(incoming.features & s.bit) ? 1u : 0u}});
    }
}

int CProtectionService::SetSetting(SettingsSectionId id, const void* record) {
    // The SIM identity that fills an empty SIM id comes with the SIM watch.
    if (id == SECTION_ANTITHEFT && record) LogAntiTheftChanges(record);
    int rc = GetSettingsStore()->Set(id, record);
    if (id == SECTION_PROTECTION) ApplyProtectionSettings();
    if (id == SECTION_FIREWALL) ApplyFirewallLevel();
    if (rc != 0) return rc;
    GetSettingsStore()->Save(settingsPath_.c_str());
    return 0;
}

// The anti-spam lists are open only while the anti-spam library is bound.
HRESULT CProtectionService::AddSpamListEntry(int, const WCHAR*, const WCHAR*) { return E_UNEXPECTED; }
HRESULT CProtectionService::RemoveSpamListEntry(int, const WCHAR*, const WCHAR*) { return E_UNEXPECTED; }
HRESULT CProtectionService::ReplaceSpamListEntry(int, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*) {
    return E_UNEXPECTED;
}
HRESULT CProtectionService::GetFirstSpamListEntry(int, AntispamEntry*) { return E_UNEXPECTED; }
HRESULT CProtectionService::GetNextSpamListEntry(int, AntispamEntry*) { return E_UNEXPECTED; }

// Several tasks may run at once: a start does not look for a running one.
HRESULT CProtectionService::StartFolderScan(const WCHAR* path, IScanSink* sink) {
    TaskContext context{NextTaskTag(eventLog_), &eventLog_};
    return tasks_.CreateTask(TASK_TYPE_SCAN, context, sink, path, FALSE) ? S_OK : E_FAIL;
}
HRESULT CProtectionService::Reserved() { return E_UNEXPECTED; }
HRESULT CProtectionService::StartDeviceScan(IScanSink* sink) {
    TaskContext context{NextTaskTag(eventLog_), &eventLog_};
    return tasks_.CreateTask(TASK_TYPE_SCAN, context, sink, nullptr, FALSE) ? S_OK : E_FAIL;
}
// Marked scheduled, so the update entry's next run follows from this update's end.
HRESULT CProtectionService::StartUpdate(IUpdateCallback* callback) {
    TaskContext context{NextTaskTag(eventLog_), &eventLog_};
    return tasks_.CreateTask(TASK_TYPE_UPDATE, context, callback, nullptr, TRUE) ? S_OK : E_FAIL;
}

HRESULT CProtectionService::FindFirstQuarantined(HANDLE* search, QuarantineInfo* out) {
    IQuarantine* q = QuarantineObject();
    return q ? q->FindFirst(search, out) : E_NOTIMPL;
}
HRESULT CProtectionService::FindNextQuarantined(HANDLE search, QuarantineInfo* out) {
    IQuarantine* q = QuarantineObject();
    return q ? q->FindNext(search, out) : E_NOTIMPL;
}
HRESULT CProtectionService::GetQuarantinedInfo(const WCHAR* file, QuarantineInfo* out) {
    IQuarantine* q = QuarantineObject();
    return q ? q->GetInfo(file, out) : E_NOTIMPL;
}
HRESULT CProtectionService::DeleteQuarantined(const WCHAR* file) {
    IQuarantine* q = QuarantineObject();
    return q ? q->Delete(file) : E_NOTIMPL;
}
HRESULT CProtectionService::EmptyQuarantine() {
    IQuarantine* q = QuarantineObject();
    return q ? q->DeleteAll() : E_NOTIMPL;
}
HRESULT CProtectionService::RestoreQuarantined(const WCHAR* destination, const WCHAR* file) {
    IQuarantine* q = QuarantineObject();
    return q ? q->Restore(destination, file) : E_NOTIMPL;
}

HRESULT CProtectionService::ComputeDigest(const void* data, DWORD length, BYTE* out, DWORD outLength) {
    if (outLength > 32) outLength = 32;
    if (out) std::memset(out, 0, outLength);
    GostDigest(data, length, out, outLength);
    return S_OK;
}

}  // namespace zep::service
