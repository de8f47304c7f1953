/*
 * Maps the agent's settings block to a named parameter list and back, driven by one table that
 * gives a key's wire type, byte offset and mask bit. Outward the table is walked and each field
 * copied into a parameter; inward the received parameters are walked and looked up in the table,
 * and the bits of the keys found are collected. A scheduler travels as a nested list of three
 * integers.
 */
#include "settings_keys.h"

#include <cstring>
#include <string_view>

#include "wide_field.h"
#include "zep/text.h"

namespace zep::agent {
namespace {

// The values index kWireType, so a kind added here needs its wire type at the same position there.
enum KeyKind { KEY_INT, KEY_BOOL, KEY_TEXT, KEY_SCHEDULER };

// The offset counts bytes from the start of AgentSettings; the bit is what applySettingsParams
// reports when a list names the key.
struct SettingsKey {
    std::string_view name;
    KeyKind kind;
    std::size_t offset;
    DWORD bit;
};

// The order is the order on the wire. The bits do not follow it, and 0x80 belongs to no key, so
// take a bit from the table and not from a position.
constexpr SettingsKey kKeys[] = {
    {"dwScanRTSMode", KEY_INT, offsetof(AgentSettings, dwScanRTSMode), 0x1},
    {"dwScanExe", KEY_BOOL, offsetof(AgentSettings, dwScanExe), 0x2},
    {"dwVirusFoundAction", KEY_INT, offsetof(AgentSettings, dwVirusFoundAction), 0x4},
    {"dwScanArchives", KEY_BOOL, offsetof(AgentSettings, dwScanArchives), 0x8},
    {"dwTryDesinfect", KEY_BOOL, offsetof(AgentSettings, dwTryDesinfect), 0x1000},
    {"ScanScheduler", KEY_SCHEDULER, offsetof(AgentSettings, ScanScheduler), 0x10},
    {"UpdaterSource", KEY_TEXT, offsetof(AgentSettings, UpdaterSource), 0x20},
    {"dwRBSyncPeriod", KEY_INT, offsetof(AgentSettings, dwRBSyncPeriod), 0x800},
    {"UpdateScheduler", KEY_SCHEDULER, offsetof(AgentSettings, UpdateScheduler), 0x40},
    {"dwSMSMMSUseContactList", KEY_BOOL, offsetof(AgentSettings, dwSMSMMSUseContactList), 0x100},
    {"dwSMSMMSBlockUndefinedSender", KEY_BOOL, offsetof(AgentSettings, dwSMSMMSBlockUndefinedSender), 0x200},
    {"dwEnableAntispam", KEY_BOOL, offsetof(AgentSettings, dwEnableAntispam), 0x400},
};

// The order is shared with the fields array in applyScheduler and with the three Add calls in
// settingsToParams; change them together.
constexpr std::string_view kSchedulerFields[3] = {"dwSchedulerType", "dwDayOfWeek", "dwTimeOfDay"};
constexpr int32_t kWireType[] = {PARAM_INT, PARAM_BOOL, PARAM_WSTRING, PARAM_LIST};

AgentParam IntParam(std::string_view name, DWORD value) {
    AgentParam p;
    p.name = std::string(name);
    p.type = PARAM_INT;
    // The cast keeps the 32 bits: 0xFFFFFFFF travels as -1 and turns back into 0xFFFFFFFF when it
    // is stored.
    p.number = static_cast<int32_t>(value);
    return p;
}

// Stores the known fields of a scheduler list; true when the list names one of them.
bool applyScheduler(const AgentParamList& list, SchedulerParams& scheduler) {
    DWORD* fields[3] = {&scheduler.dwSchedulerType, &scheduler.dwDayOfWeek, &scheduler.dwTimeOfDay};
    bool named = false;
    for (const AgentParam& p : list.params)
        for (int i = 0; i < 3; ++i) {
            if (p.name != kSchedulerFields[i]) continue;
            named = true;
            // A field of the wrong type still counts as named but keeps its old value.
            if (p.type == PARAM_INT) *fields[i] = static_cast<DWORD>(p.number);
        }
    return named;
}

}  // namespace

zep::libnet::RefPtr<AgentParamList> settingsToParams(const AgentSettings& settings) {
    auto list = AgentParamList::Create();
    const auto* bytes = reinterpret_cast<const BYTE*>(&settings);
    for (const SettingsKey& key : kKeys) {
        AgentParam p;
        p.name = std::string(key.name);
        p.type = kWireType[key.kind];
        switch (key.kind) {
            case KEY_INT: {
                DWORD value;
                // Copied bytewise, because the offset comes from a table and the block is seen
                // here as plain bytes.
                std::memcpy(&value, bytes + key.offset, sizeof value);
                p.number = static_cast<int32_t>(value);
                break;
            }
            case KEY_BOOL: p.boolean = bytes[key.offset]; break;
            case KEY_TEXT: {
                // Reads UpdaterSource directly and not through the offset, as the storing side
                // does; a second text key would need both places changed.
                p.text = fieldText(settings.UpdaterSource);
                break;
            }
            case KEY_SCHEDULER: {
                SchedulerParams scheduler;
                std::memcpy(&scheduler, bytes + key.offset, sizeof scheduler);
                p.list = AgentParamList::Create();
                p.list->Add(IntParam(kSchedulerFields[0], scheduler.dwSchedulerType));
                p.list->Add(IntParam(kSchedulerFields[1], scheduler.dwDayOfWeek));
                p.list->Add(IntParam(kSchedulerFields[2], scheduler.dwTimeOfDay));
                break;
            }
        }
        list->Add(std::move(p));
    }
    return list;
}

DWORD applySettingsParams(const AgentParamList& list, AgentSettings& settings) {
    DWORD mask = 0;
    auto* bytes = reinterpret_cast<BYTE*>(&settings);
    // Parameters apply in list order, so of two with the same name and fitting type the later
    // wins. Unknown names match no key and add no bit.
    for (const AgentParam& p : list.params) {
        for (const SettingsKey& key : kKeys) {
            if (p.name != key.name) continue;
            // For integers, booleans and texts the bit depends on the name alone: dwScanExe sent
            // as a string gives 0x2 and leaves the field unchanged.
            bool typed = p.type == kWireType[key.kind];
            switch (key.kind) {
                case KEY_INT:
                    if (typed) {
                        DWORD value = static_cast<DWORD>(p.number);
                        std::memcpy(bytes + key.offset, &value, sizeof value);
                    }
                    mask |= key.bit;
                    break;
                case KEY_BOOL:
                    if (typed) bytes[key.offset] = p.boolean;
                    mask |= key.bit;
                    break;
                case KEY_TEXT:
                    // A text longer than the field is cut to 1023 characters and the terminator.
                    if (typed) zep::WideCopy(settings.UpdaterSource, 1024, zep::Utf8ToWide(p.text));
                    mask |= key.bit;
                    break;
                case KEY_SCHEDULER: {
                    // Stricter than the other kinds: without a proper list the scheduler adds no
                    // bit.
                    if (!typed || !p.list) break;
                    SchedulerParams scheduler;
                    // Starts from the stored values, so a list that names just dwTimeOfDay keeps
                    // the type and the day.
                    std::memcpy(&scheduler, bytes + key.offset, sizeof scheduler);
                    if (applyScheduler(*p.list, scheduler)) mask |= key.bit;
                    std::memcpy(bytes + key.offset, &scheduler, sizeof scheduler);
                    break;
                }
            }
        }
    }
    // A list naming dwScanRTSMode and dwScanArchives gives 0x1 | 0x8 = 0x9.
    return mask;
}

}  // namespace zep::agent
