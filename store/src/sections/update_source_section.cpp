#include "section_reader.h"
#include "section_writer.h"
#include "settings_section.h"
#include "zep/store/update_source_settings.h"

namespace {

class CUpdateSourceSection : public CSettingsSectionOf<UpdateSourceSettings> {
public:
    CUpdateSourceSection() : CSettingsSectionOf(SECTION_UPDATE_SOURCE) {}

    int Serialize(BYTE* out, DWORD* room) override {
        CSectionWriter writer(out, *room);
        writer.PutU32(SECTION_UPDATE_SOURCE);
        writer.PutU16(record_.sourceLock);
        writer.PutString(record_.source, UPDATE_SOURCE_CHARS);
        if (!writer.Ok()) return SECTION_RC_NO_ROOM;
        *room = writer.Length();
        return SECTION_RC_OK;
    }

    int Deserialize(const BYTE* in, DWORD length) override {
        CSectionReader reader(in, length);
        if (reader.GetU32() != SECTION_UPDATE_SOURCE) return reader.Ok() ? SECTION_RC_FOREIGN_ID : SECTION_RC_BAD_RECORD;
        UpdateSourceSettings next = record_;
        next.sourceLock = reader.GetU16();
        reader.GetString(next.source, UPDATE_SOURCE_CHARS);
        if (!reader.Ok()) return SECTION_RC_BAD_RECORD;
        record_ = next;
        return SECTION_RC_OK;
    }

    void Reset(const WCHAR*) override { record_ = UpdateSourceSettings{}; }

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
