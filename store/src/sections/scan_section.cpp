/*
 * Keeps the scan settings as one 32-bit value under one lock word, so Set replaces the action and
 * the options together or not at all.
 */
#include "settings_section.h"
#include "zep/store/scan_settings.h"

namespace {

// The action sits in the low half and the options are shifted into the high half.
inline constexpr DWORD SCAN_DEFAULT_VALUE =
    SCAN_ACTION_DISINFECT_OR_QUARANTINE | (SCAN_OPTION_ARCHIVES << 16);

class CScanSection : public CSettingsSectionOf<ScanSettings> {
public:
    CScanSection() : CSettingsSectionOf(SECTION_SCAN) {}

    void WriteFields(CSectionWriter& writer) const override {
        writer.PutU16(static_cast<WORD>(record_.valueLock));
        writer.PutU32(record_.value);
    }

    // Only the low 16 bits of the lock come from the form; the upper half stays as it was in the
    // record.
    void ReadFields(CSectionReader& reader, ScanSettings& next) override {
        next.valueLock = StoredLock(next.valueLock, reader.GetU16());
        next.value = reader.GetU32();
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
