/*
 * Keeps the anti-theft record: a code digest, a SIM id, a list of alarm numbers and two option
 * words, each with its own lock word. WriteFields and ReadFields walk the fields in one shared
 * order with no tags or offsets, so a change to one must be matched in the other. Set changes only
 * values whose lock is open, while Reset replaces the record whatever its locks say.
 */
#include <cstring>

#include "settings_section.h"
#include "zep/store/anti_theft_settings.h"

namespace {

class CAntiTheftSection : public CSettingsSectionOf<AntiTheftSettings> {
public:
    CAntiTheftSection() : CSettingsSectionOf(SECTION_ANTITHEFT) {}

    void WriteFields(CSectionWriter& writer) const override {
        writer.PutBytes(record_.codeDigest, ANTITHEFT_DIGEST_BYTES);  // its lock is not stored
        writer.PutU16(record_.simIdLock);
        writer.PutString(record_.simId, ANTITHEFT_SIM_CHARS);
        for (const AlarmNumber& alarm : record_.alarmNumbers) {
            writer.PutU16(alarm.lock);
            writer.PutString(alarm.number, ANTITHEFT_NUMBER_CHARS);
        }
        writer.PutU16(record_.optionsLock);
        writer.PutU16(record_.options);
        writer.PutU16(record_.featuresLock);
        writer.PutU16(record_.features);
    }

    // codeDigestLock is not in the form, so next keeps the value it was copied with from the
    // current record. Strings vary in length, so one skipped or reordered read would shift every
    // field after it.
    void ReadFields(CSectionReader& reader, AntiTheftSettings& next) override {
        reader.GetBytes(next.codeDigest, ANTITHEFT_DIGEST_BYTES);
        next.simIdLock = reader.GetU16();
        reader.GetString(next.simId, ANTITHEFT_SIM_CHARS);
        for (AlarmNumber& alarm : next.alarmNumbers) {
            alarm.lock = reader.GetU16();
            reader.GetString(alarm.number, ANTITHEFT_NUMBER_CHARS);
        }
        next.optionsLock = reader.GetU16();
        next.options = reader.GetU16();
        next.featuresLock = reader.GetU16();
        next.features = reader.GetU16();
    }

    void Reset(const WCHAR*) override { record_ = AntiTheftSettings{}; }

    // Lock decisions use the record's own lock words; the lock words in the given record are
    // ignored.
    void Set(const void* record) override {
        const auto& given = *static_cast<const AntiTheftSettings*>(record);
        CSectionLock lock(*this);
        if (!IsPolicyLocked(record_.codeDigestLock))
            std::memcpy(record_.codeDigest, given.codeDigest, ANTITHEFT_DIGEST_BYTES);
        if (!IsPolicyLocked(record_.simIdLock))
            CopyField(record_.simId, given.simId, ANTITHEFT_SIM_CHARS);
        // Each alarm number has its own lock, so one locked entry keeps its number while its
        // neighbours change.
        for (DWORD i = 0; i < ANTITHEFT_ALARM_NUMBERS; ++i) {
            if (!IsPolicyLocked(record_.alarmNumbers[i].lock))
                CopyField(record_.alarmNumbers[i].number, given.alarmNumbers[i].number,
                          ANTITHEFT_NUMBER_CHARS);
        }
        if (!IsPolicyLocked(record_.optionsLock)) record_.options = given.options;
        if (!IsPolicyLocked(record_.featuresLock)) record_.features = given.features;
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeAntiTheftSection() {
    return std::make_unique<CAntiTheftSection>();
}
