/*
 * Keeps the update source string and its lock word, stored in that order after the section id.
 */
#include "settings_section.h"
#include "zep/store/update_source_settings.h"

namespace {

class CUpdateSourceSection : public CSettingsSectionOf<UpdateSourceSettings> {
public:
    CUpdateSourceSection() : CSettingsSectionOf(SECTION_UPDATE_SOURCE) {}

    void WriteFields(CSectionWriter& writer) const override {
        writer.PutU16(record_.sourceLock);
        writer.PutString(record_.source, UPDATE_SOURCE_CHARS);
    }

    // The lock word is replaced along with the string, whether or not the current one is locked;
    // the policy test belongs to Set alone.
    void ReadFields(CSectionReader& reader, UpdateSourceSettings& next) override {
        next.sourceLock = reader.GetU16();
        reader.GetString(next.source, UPDATE_SOURCE_CHARS);
    }

    void Reset(const WCHAR*) override { record_ = UpdateSourceSettings{}; }

    // An overlong source is cut to UPDATE_SOURCE_CHARS - 1 characters, and an empty one is
    // accepted and clears the field.
    void Set(const void* record) override {
        const auto& given = *static_cast<const UpdateSourceSettings*>(record);
        CSectionLock lock(*this);
        if (!IsPolicyLocked(record_.sourceLock))
            CopyField(record_.source, given.source, UPDATE_SOURCE_CHARS);
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeUpdateSourceSection() {
    return std::make_unique<CUpdateSourceSection>();
}
