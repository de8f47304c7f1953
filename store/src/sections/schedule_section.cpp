#include <algorithm>

#include "section_reader.h"
#include "section_writer.h"
#include "settings_section.h"
#include "zep/store/schedule_settings.h"

namespace {

class CScheduleSection : public CSettingsSectionOf<ScheduleSettings> {
public:
    CScheduleSection() : CSettingsSectionOf(SECTION_SCHEDULE) {}

    int Serialize(BYTE* out, DWORD* room) override {
        CSectionWriter writer(out, *room);
        writer.PutU32(SECTION_SCHEDULE);
        writer.PutU32(static_cast<DWORD>(record_.entries.size()));
        for (const ScheduleEntry& entry : record_.entries) writer.PutBytes(&entry, sizeof(entry));
        if (!writer.Ok()) return SECTION_RC_NO_ROOM;
        *room = writer.Length();
        return SECTION_RC_OK;
    }

    int Deserialize(const BYTE* in, DWORD length) override {
        CSectionReader reader(in, length);
        if (reader.GetU32() != SECTION_SCHEDULE) return reader.Ok() ? SECTION_RC_FOREIGN_ID : SECTION_RC_BAD_RECORD;
        DWORD count = reader.GetU32();
        if (!reader.HasItems(count, sizeof(ScheduleEntry))) return SECTION_RC_BAD_RECORD;
        std::vector<ScheduleEntry> entries(count);
        for (ScheduleEntry& entry : entries) reader.GetBytes(&entry, sizeof(entry));
        if (!reader.Ok()) return SECTION_RC_BAD_RECORD;
        record_.entries = std::move(entries);
        return SECTION_RC_OK;
    }

    void Reset(const WCHAR*) override { record_ = ScheduleSettings{}; }

    // Merges the given list: new ids are appended, entries without their own lock are
    // overwritten (and stay unlocked), locked entries and entries not given stay.
    void Set(const void* record) override {
        const auto& given = *static_cast<const ScheduleSettings*>(record);
        CSectionLock lock(*this);
        if (IsPolicyLocked(record_.listLock)) return;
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
