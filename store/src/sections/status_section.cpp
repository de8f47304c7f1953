#include "settings_section.h"
#include "zep/store/product_status.h"

namespace {

inline constexpr DWORD STATUS_RESERVED_BYTES = 13;

class CStatusSection : public CSettingsSectionOf<ProductStatus> {
public:
    CStatusSection() : CSettingsSectionOf(SECTION_STATUS) {}

    // Only the time of the last whole-device scan is stored; the service fills the rest.
    void WriteFields(CSectionWriter& writer) const override {
        writer.PutU32(record_.lastFullScan);
        const BYTE reserved[STATUS_RESERVED_BYTES] = {};
        writer.PutBytes(reserved, sizeof(reserved));
    }

    void ReadFields(CSectionReader& reader, ProductStatus& next) override {
        next.lastFullScan = reader.GetU32();
        reader.Skip(STATUS_RESERVED_BYTES);
    }

    void Reset(const WCHAR*) override { record_ = ProductStatus{}; }

    // The status is the service's own: only SetRaw writes it.
    void Set(const void*) override {}
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeStatusSection() { return std::make_unique<CStatusSection>(); }
