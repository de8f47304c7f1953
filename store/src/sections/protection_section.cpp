/*
 * Keeps the real-time protection and antispam switches with their lock words. Two of the locks are
 * wider in memory than in the form: WriteFields stores their low 16 bits, and ReadFields merges
 * those into the current word.
 */
#include "settings_section.h"
#include "zep/store/protection_state.h"

namespace {

class CProtectionSection : public CSettingsSectionOf<ProtectionState> {
public:
    CProtectionSection() : CSettingsSectionOf(SECTION_PROTECTION) {}

    // The fields take 2 + 4 + 2 + 4 + 2 + 2 + 2 + 2 = 20 bytes after the id.
    void WriteFields(CSectionWriter& writer) const override {
        writer.PutU16(static_cast<WORD>(record_.realTimeActionLock));
        writer.PutU32(record_.realTimeAction);
        writer.PutU16(static_cast<WORD>(record_.antispamOptionsLock));
        writer.PutU32(record_.antispamOptions);
        writer.PutU16(record_.antispamOnLock);
        writer.PutU16(record_.antispamOn);
        writer.PutU16(record_.realTimeOnLock);
        writer.PutU16(record_.realTimeOn);
    }

    void ReadFields(CSectionReader& reader, ProtectionState& next) override {
        // next starts as a copy of the record, so its upper lock bits are still the current ones
        // here. A current lock of 0x00020001 and a stored 0 give 0x00020000.
        next.realTimeActionLock = StoredLock(next.realTimeActionLock, reader.GetU16());
        next.realTimeAction = reader.GetU32();
        next.antispamOptionsLock = StoredLock(next.antispamOptionsLock, reader.GetU16());
        next.antispamOptions = reader.GetU32();
        next.antispamOnLock = reader.GetU16();
        next.antispamOn = reader.GetU16();
        next.realTimeOnLock = reader.GetU16();
        next.realTimeOn = reader.GetU16();
    }

    // Clears the lock words along with the values, then turns both protections on.
    void Reset(const WCHAR*) override {
        record_ = ProtectionState{};
        record_.realTimeAction = SCAN_ACTION_QUARANTINE | SCAN_ASK_USER;
        record_.antispamOptions = ANTISPAM_ACCEPT_UNKNOWN | (0x1u << 16);  // contacts pass
        record_.antispamOn = 1;
        record_.realTimeOn = 1;
    }

    // The four values are tested separately, so a call may change some of them and leave others,
    // with no sign of this to the caller.
    void Set(const void* record) override {
        const auto& given = *static_cast<const ProtectionState*>(record);
        CSectionLock lock(*this);
        if (!IsPolicyLocked(record_.realTimeActionLock)) record_.realTimeAction = given.realTimeAction;
        if (!IsPolicyLocked(record_.antispamOptionsLock)) record_.antispamOptions = given.antispamOptions;
        if (!IsPolicyLocked(record_.antispamOnLock)) record_.antispamOn = given.antispamOn;
        if (!IsPolicyLocked(record_.realTimeOnLock)) record_.realTimeOn = given.realTimeOn;
    }
};

}  // namespace

std::unique_ptr<CSettingsSection> MakeProtectionSection() {
    return std::make_unique<CProtectionSection>();
}
