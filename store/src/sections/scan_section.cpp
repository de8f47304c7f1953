#include "section_reader.h"
#include "section_writer.h"
#include "settings_section.h"
#include "zep/store/scan_settings.h"

namespace {

inline constexpr DWORD SCAN_DEFAULT_VALUE =
    SCAN_ACTION_DISINFECT_OR_QUARANTINE | (SCAN_OPTION_ARCHIVES << 16);

class CScanSection : public CSettingsSectionOf<ScanSettings> {
public:
    CScanSection() : CSettingsSectionOf(SECTION_SCAN) {}

    int Serialize(BYTE* out, DWORD* room) override {
        CSectionWriter writer(out, *room);
        writer.PutU32(SECTION_SCAN);
        writer.PutU16(static_cast<WORD>(record_.valueLock));
        writer.PutU32(record_.value);
        if (!writer.Ok()) return SECTION_RC_NO_ROOM;
        *room = writer.Length();
        return SECTION_RC_OK;
    }

    int Deserialize(const BYTE* in, DWORD length) override {
        CSectionReader reader(in, length);
        if (reader.GetU32() != SECTION_SCAN) return reader.Ok() ? SECTION_RC_FOREIGN_ID : SECTION_RC_BAD_RECORD;
        ScanSettings next = record_;
        next.valueLock = StoredLock(next.valueLock, reader.GetU16());
        next.value = reader.GetU32();
        if (!reader.Ok()) return SECTION_RC_BAD_RECORD;
        record_ = next;
        return SECTION_RC_OK;
    }

    void Reset(const WCHAR*) override { record_ = ScanSettings{0, SCAN_DEFAULT_VALUE}; }

    void Set(const void* record) override {
        const auto& given = *static_cast<const ScanSettings*>(record);
        CSectionLock lock(*this);
        if (!IsPolicyLocked(record_.valueLock)) record_.value = given.value;
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeScanSection() { return std::make_unique<CScanSection>(); }
