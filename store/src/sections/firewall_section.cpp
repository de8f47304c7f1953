/*
 * Holds one firewall level and its lock word, stored after the section id as two 16-bit values, so
 * the whole form is 4 + 2 + 2 = 8 bytes.
 */
#include "settings_section.h"
#include "zep/store/firewall_settings.h"

namespace {

class CFirewallSection : public CSettingsSectionOf<FirewallSettings> {
public:
    CFirewallSection() : CSettingsSectionOf(SECTION_FIREWALL) {}

    void WriteFields(CSectionWriter& writer) const override {
        writer.PutU16(record_.levelLock);
        writer.PutU16(record_.level);
    }

    void ReadFields(CSectionReader& reader, FirewallSettings& next) override {
        next.levelLock = reader.GetU16();
        next.level = reader.GetU16();
    }

    void Reset(const WCHAR*) override { record_ = FirewallSettings{}; }

    // Takes the section lock itself, so the test of levelLock and the write of level cannot be
    // split by another holder of that lock.
    void Set(const void* record) override {
        const auto& given = *static_cast<const FirewallSettings*>(record);
        CSectionLock lock(*this);
        if (!IsPolicyLocked(record_.levelLock)) record_.level = given.level;
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeFirewallSection() {
    return std::make_unique<CFirewallSection>();
}
