#include "section_reader.h"
#include "section_writer.h"
#include "settings_section.h"
#include "zep/store/product_status.h"

namespace {

inline constexpr DWORD STATUS_RESERVED_BYTES = 13;

class CStatusSection : public CSettingsSectionOf<ProductStatus> {
public:
    CStatusSection() : CSettingsSectionOf(SECTION_STATUS) {}

    // Only the time of the last whole-device scan is stored; the service fills the rest.
    int Serialize(BYTE* out, DWORD* room) override {
        CSectionWriter writer(out, *room);
        writer.PutU32(SECTION_STATUS);
        writer.PutU32(record_.lastFullScan);
        const BYTE reserved[STATUS_RESERVED_BYTES] = {};
        writer.PutBytes(reserved, sizeof(reserved));
        if (!writer.Ok()) return SECTION_RC_NO_ROOM;
        *room = writer.Length();
        return SECTION_RC_OK;
    }

    int Deserialize(const BYTE* in, DWORD length) override {
        CSectionReader reader(in, length);
        if (reader.GetU32() != SECTION_STATUS) return reader.Ok() ? SECTION_RC_FOREIGN_ID : SECTION_RC_BAD_RECORD;
        DWORD lastFullScan = reader.GetU32();
        reader.Skip(STATUS_RESERVED_BYTES);
        if (!reader.Ok()) return SECTION_RC_BAD_RECORD;
        record_.lastFullScan = lastFullScan;
        return SECTION_RC_OK;
    }

    void Reset(const WCHAR*) override { record_ = ProductStatus{}; }

    // The status is the service's own: only SetRaw writes it.
    void Set(const void*) override {}
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeStatusSection() { return std::make_unique<CStatusSection>(); }
