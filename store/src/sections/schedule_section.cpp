/*
 * Keeps the list of scheduled entries, stored as a count followed by the raw bytes of each entry.
 * The form therefore depends on the memory layout of ScheduleEntry, and a change to that type
 * changes what older records mean.
 */
#include <algorithm>

#include "settings_section.h"
#include "zep/store/schedule_settings.h"

namespace {

class CScheduleSection : public CSettingsSectionOf<ScheduleSettings> {
public:
    CScheduleSection() : CSettingsSectionOf(SECTION_SCHEDULE) {}

    void WriteFields(CSectionWriter& writer) const override {
        writer.PutU32(static_cast<DWORD>(record_.entries.size()));
        for (const ScheduleEntry& entry : record_.entries) writer.PutBytes(&entry, sizeof(entry));
    }

    // listLock is not in the form, so it keeps its current value. The count is checked before the
    // list is sized, so a huge count fails without a huge allocation. A count of 0 empties the
    // list.
    void ReadFields(CSectionReader& reader, ScheduleSettings& next) override {
        const DWORD count = reader.GetU32();
        if (!reader.HasItems(count, sizeof(ScheduleEntry))) return;
        next.entries.assign(count, ScheduleEntry{});
        for (ScheduleEntry& entry : next.entries) reader.GetBytes(&entry, sizeof(entry));
    }

    void Reset(const WCHAR*) override { record_ = ScheduleSettings{}; }

    // Merges the given list: new ids are appended, entries without their own lock are
    // overwritten (and stay unlocked), locked entries and entries not given stay.
    void Set(const void* record) override {
        const auto& given = *static_cast<const ScheduleSettings*>(record);
        CSectionLock lock(*this);
        if (IsPolicyLocked(record_.listLock)) return;
        // The search also sees entries appended earlier in this call: with id 5 given twice to an
        // empty list, the second overwrites the first unless that one arrived locked.
        for (const ScheduleEntry& entry : given.entries) {
            auto present = std::find_if(record_.entries.begin(), record_.entries.end(),
                                        [&](const ScheduleEntry& e) { return e.id == entry.id; });
            if (present == record_.entries.end()) {
                record_.entries.push_back(entry);
            } else if (!(present->flags & SCHEDULE_FLAG_LOCKED)) {
                *present = entry;
                present->flags &= ~SCHEDULE_FLAG_LOCKED;
            }
        }
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeScheduleSection() {
    return std::make_unique<CScheduleSection>();
}
