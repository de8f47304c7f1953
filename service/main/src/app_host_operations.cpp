// The service's IAppHost operations: settings, lists, schedule, tasks, quarantine and digest.
#include <cstring>
#include <mutex>

#include "antispam_binding.h"
#include "library_bindings.h"
#include "protection_service.h"
#include "sdk_proxy.h"
#include "service_log.h"
#include "sim_watch.h"
#include "zep/text.h"
#include "zep/service/gost_hash.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/product_status.h"
#include "zep/store/schedule_settings.h"

namespace zep::service {

// The size argument is ignored. Most sections are returned as stored, but the status record is
// completed with live values before it goes out.
int CProtectionService::GetSetting(SettingsSectionId id, void* record, DWORD*) {
    int rc = GetSettingsStore()->Get(id, record);
    if (id != SECTION_STATUS || rc != 0) return rc;
    auto* status = static_cast<ProductStatus*>(record);
    // Unreadable bases information is reported as zeros, and the rest of the status is still
    // delivered.
    if (Zepe().getBasesInfo.load()(&status->bases) < 0) std::memset(&status->bases, 0, sizeof status->bases);
    // Two flags share one value, the monitor in the low 16 bits and anti-spam in the high ones:
    // with both at 1 it is 0x00010001.
    status->protectionRunning = monitorRunning_ | (antispamRunning_ << 16);
    status->scannerLoadResult = static_cast<DWORD>(scannerLoadResult_.load());
    status->firewallLevel = firewallLevel_;
    return 0;
}

// Compares the new record with the one still in the store, so it must run before the new one is
// set; afterwards the two would be equal and no change would be logged.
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
        // Equal masked bits mean that the switch was not touched. If the incoming record has the
        // bit and the stored one lacks it, the event is logged with 1, and in the opposite case
        // with 0.
        if ((incoming.features & s.bit) == (stored.features & s.bit)) continue;
        LogEvent(eventLog_, s.type, EVENT_TASK_NONE, {DWORD{(incoming.features & s.bit) ? 1u : 0u}});
    }
}

int CProtectionService::SetSetting(SettingsSectionId id, const void* record) {
    AntiTheftSettings antiTheft{};
    if (id == SECTION_ANTITHEFT && record) {
        // An empty SIM id means the SIM now in the device.
        std::memcpy(&antiTheft, record, sizeof antiTheft);
        // The bounded length matters, as the id is a fixed-size field that might have no
        // terminator.
        if (WideLengthBounded(antiTheft.simId, ANTITHEFT_SIM_CHARS) == 0)
            GetSubscriberInfo(antiTheft.simId, ANTITHEFT_SIM_CHARS);
        // From here on the local copy is used, so the SIM id filled in above is stored without
        // writing to the caller's const record.
        record = &antiTheft;
        LogAntiTheftChanges(record);
    }
    int rc = GetSettingsStore()->Set(id, record);
    // The settings are applied after Set, so that the new values are already in the store by then.
    if (id == SECTION_PROTECTION) ApplyProtectionSettings();
    if (id == SECTION_FIREWALL) ApplyFirewallLevel();
    // A refused record is not written to the settings file.
    if (rc != 0) return rc;
    GetSettingsStore()->Save(settingsPath_.c_str());
    return 0;
}

namespace {

// The entry the GUI and the SMS routing mean: an SMS entry that never expires.
AntispamEntry MakeEntry(const WCHAR* number, const WCHAR* text) {
    // Fields not set below stay zero, so entries made from the same number and text are alike.
    // Null strings become empty ones.
    AntispamEntry entry{};
    entry.typeMask = AS_TYPE_SMS;
    entry.expiry = AS_EXPIRY_NEVER;
    WideCopy(entry.number, AS_NUMBER_CHARS, number ? number : u"");
    WideCopy(entry.text, AS_TEXT_CHARS, text ? text : u"");
    return entry;
}

// Runs op on the open list handle under the binding lock; E_UNEXPECTED without one.
template <class Op>
HRESULT WithList(int list, Op op) {
    // The lock covers both the lookup and op, so the handle cannot go away between them. op has to
    // be short, since other users of the binding wait meanwhile.
    std::lock_guard lock(BindingLock());
    IAntispamList* handle = CZEPSdkProxy::ListHandle(list);
    if (!handle) return E_UNEXPECTED;
    return op(handle);
}

}  // namespace

HRESULT CProtectionService::AddSpamListEntry(int list, const WCHAR* number, const WCHAR* text) {
    const AntispamEntry entry = MakeEntry(number, text);
    return WithList(list, [&](IAntispamList* handle) {
        HRESULT hr = Antispam().add.load()(handle, &entry);
        // Any success code leads to a save, and the caller then gets the result of the save rather
        // than that of the add.
        return hr >= 0 ? Antispam().save.load()(handle) : hr;
    });
}

HRESULT CProtectionService::RemoveSpamListEntry(int list, const WCHAR* number, const WCHAR* text) {
    const AntispamEntry entry = MakeEntry(number, text);
    return WithList(list, [&](IAntispamList* handle) {
        HRESULT hr = Antispam().remove.load()(handle, &entry);
        return hr >= 0 ? Antispam().save.load()(handle) : hr;
    });
}

HRESULT CProtectionService::ReplaceSpamListEntry(int list, const WCHAR* oldNumber, const WCHAR* newNumber,
                                                 const WCHAR* oldText, const WCHAR* newText) {
    const AntispamEntry oldEntry = MakeEntry(oldNumber, oldText);
    const AntispamEntry newEntry = MakeEntry(newNumber, newText);
    return WithList(list, [&](IAntispamList* handle) {
        HRESULT hr = Antispam().replace.load()(handle, &oldEntry, &newEntry);
        // Stricter than add and remove: a success code other than S_OK, such as S_FALSE, is
        // returned as it is and nothing is saved.
        return hr == S_OK ? Antispam().save.load()(handle) : hr;
    });
}

HRESULT CProtectionService::GetFirstSpamListEntry(int list, AntispamEntry* out) {
    // The position is not kept here, so a walk starts with this call and goes on with
    // GetNextSpamListEntry on the same list.
    return WithList(list, [&](IAntispamList* handle) { return Antispam().getFirst.load()(handle, out); });
}

HRESULT CProtectionService::GetNextSpamListEntry(int list, AntispamEntry* out) {
    return WithList(list, [&](IAntispamList* handle) { return Antispam().getNext.load()(handle, out); });
}

// Several tasks may run at once: a start does not look for a running one.
HRESULT CProtectionService::StartFolderScan(const WCHAR* path, IScanSink* sink) {
    TaskContext context{NextTaskTag(eventLog_), &eventLog_};
    // FALSE marks a task started by hand, in contrast to the scheduled update below.
    return tasks_.CreateTask(TASK_TYPE_SCAN, context, sink, path, FALSE) ? S_OK : E_FAIL;
}
HRESULT CProtectionService::Reserved() { return E_UNEXPECTED; }
HRESULT CProtectionService::StartDeviceScan(IScanSink* sink) {
    TaskContext context{NextTaskTag(eventLog_), &eventLog_};
    // The null path is what sets a device scan apart from a folder scan; the task type is the
    // same.
    return tasks_.CreateTask(TASK_TYPE_SCAN, context, sink, nullptr, FALSE) ? S_OK : E_FAIL;
}
// Marked scheduled, so the update entry's next run follows from this update's end.
HRESULT CProtectionService::StartUpdate(IUpdateCallback* callback) {
    TaskContext context{NextTaskTag(eventLog_), &eventLog_};
    return tasks_.CreateTask(TASK_TYPE_UPDATE, context, callback, nullptr, TRUE) ? S_OK : E_FAIL;
}

HRESULT CProtectionService::FindFirstQuarantined(HANDLE* search, QuarantineInfo* out) {
    // The pointer is fetched once, so the test and the call use the same object. The other
    // quarantine operations follow this pattern and answer E_NOTIMPL without an object.
    IQuarantine* q = QuarantineObject();
    return q ? q->FindFirst(search, out) : E_NOTIMPL;
}
HRESULT CProtectionService::FindNextQuarantined(HANDLE search, QuarantineInfo* out) {
    IQuarantine* q = QuarantineObject();
    // search must be the handle that FindFirstQuarantined filled in.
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
    // A digest has 32 bytes and GostDigest refuses a longer output, so a request for 40 yields 32
    // and leaves the last eight bytes of the buffer untouched.
    if (outLength > 32) outLength = 32;
    // Zeroed after the cap, so that no more than the digest's own length is cleared and no old
    // contents remain in that part.
    if (out) std::memset(out, 0, outLength);
    GostDigest(data, length, out, outLength);
    return S_OK;
}

}  // namespace zep::service
