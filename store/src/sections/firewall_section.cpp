#include "section_reader.h"
#include "section_writer.h"
#include "settings_section.h"
#include "zep/store/firewall_settings.h"

namespace {

class CFirewallSection : public CSettingsSectionOf<FirewallSettings> {
public:
    CFirewallSection() : CSettingsSectionOf(SECTION_FIREWALL) {}

    int Serialize(BYTE* out, DWORD* room) override {
        CSectionWriter writer(out, *room);
        writer.PutU32(SECTION_FIREWALL);
        writer.PutU16(record_.levelLock);
        writer.PutU16(record_.level);
        if (!writer.Ok()) return SECTION_RC_NO_ROOM;
        *room = writer.Length();
        return SECTION_RC_OK;
    }

    int Deserialize(const BYTE* in, DWORD length) override {
        CSectionReader reader(in, length);
        if (reader.GetU32() != SECTION_FIREWALL) return reader.Ok() ? SECTION_RC_FOREIGN_ID : SECTION_RC_BAD_RECORD;
        FirewallSettings next = record_;
        next.levelLock = reader.GetU16();
        next.level = reader.GetU16();
        if (!reader.Ok()) return SECTION_RC_BAD_RECORD;
        record_ = next;
        return SECTION_RC_OK;
    }

    void Reset(const WCHAR*) override { record_ = FirewallSettings{}; }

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
