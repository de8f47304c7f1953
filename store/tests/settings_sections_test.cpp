/*
 * Checks the settings sections in two ways: through CSettingsStore on a temporary device, and
 * singly through the Make functions. SetRaw puts a record in as given, lock words included; Set
 * applies a caller's record under the locks already held; Get reads the outcome back. The store
 * tests begin from ResetAll, so the defaults are the known starting point. Serialised forms are
 * checked by their length, and hand-built forms are fed to Deserialize to show which are refused
 * and what becomes of the values held.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "settings_fixture.h"
#include "settings_section.h"
#include "zep/fileapi.h"
#include "zep/testing/temp_device.h"

namespace {

using store_test::Copy;

ScheduleEntry Entry(DWORD id) { return ScheduleEntry{id, 0, 0, 0, 0, 0, 0}; }

class SettingsSections : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(u"\\P", nullptr);
        store_.ResetAll(u"\\P");
    }
    // Returns what the serialiser returns: the length in bytes, or a code such as
    // SECTION_RC_NO_ROOM when the form does not fit the buffer.
    int SizeOf(SettingsSectionId id) {
        BYTE out[SETTINGS_RECORD_BUFFER_BYTES];
        return store_.SerializeSection(id, out, sizeof(out));
    }

    // Members are built in this order and destroyed in reverse, so the temporary device is there
    // before the store and outlives it.
    zep::testing::TempDevice device_;
    CSettingsStore store_;
};

struct SizeCase {
    const char* name;
    SettingsSectionId id;
    // When null, the section is measured as ResetAll leaves it.
    std::function<void(CSettingsStore&)> setUp;
    int size;
};

TEST_F(SettingsSections, SerializedSizes) {
    // Strings are stored only up to and including their terminator, so an update source of three
    // characters takes 4 bytes of id, 2 of lock and 8 of text, 14 in all, against 8 when empty. A
    // schedule takes 8 bytes plus 28 per entry, so two entries give 64.
    const SizeCase cases[] = {
        {"scan", SECTION_SCAN, nullptr, 10},
        {"protection", SECTION_PROTECTION, nullptr, 24},
        {"firewall", SECTION_FIREWALL, nullptr, 8},
        {"status", SECTION_STATUS, nullptr, 21},
        {"empty schedule", SECTION_SCHEDULE, nullptr, 8},
        {"schedule of two", SECTION_SCHEDULE,
         [](CSettingsStore& s) {
             ScheduleSettings schedule{0, {Entry(1), Entry(2)}};
             s.SetRaw(SECTION_SCHEDULE, &schedule);
         },
         64},
        {"empty update source", SECTION_UPDATE_SOURCE, nullptr, 8},
        {"update source of 3", SECTION_UPDATE_SOURCE,
         [](CSettingsStore& s) {
             UpdateSourceSettings source{};
             Copy(source.source, UPDATE_SOURCE_CHARS, u"abc");
             s.SetRaw(SECTION_UPDATE_SOURCE, &source);
         },
         14},
        // "\P\zep20sym.avc", "\P\daskel_ee.dll", "\P\ZEP Reports", "\P\Backup"
        {"default paths", SECTION_PATHS, nullptr, 4 + 4 * 2 + 2 * (16 + 17 + 15 + 10)},
        {"default anti-theft", SECTION_ANTITHEFT, nullptr, 40},
        {"full anti-theft", SECTION_ANTITHEFT,
         [](CSettingsStore& s) {
             AntiTheftSettings theft{};
             // 63 and 31 characters are the longest texts that fit with their terminator. The form
             // is then 4 bytes of id, 16 for the digest part, 2 + 128 for the SIM id, twice 2 + 64
             // for the numbers and 8 for options and features: 290.
             Copy(theft.simId, ANTITHEFT_SIM_CHARS, std::u16string(63, u'1'));
             for (auto& alarm : theft.alarmNumbers) Copy(alarm.number, ANTITHEFT_NUMBER_CHARS, std::u16string(31, u'2'));
             s.SetRaw(SECTION_ANTITHEFT, &theft);
         },
         290},
        {"unterminated anti-theft strings are cut to their fields", SECTION_ANTITHEFT,
         [](CSettingsStore& s) {
             AntiTheftSettings theft;
             // No string in this record holds a zero unit, so the serialiser must stop at the
             // field's width by itself and give the same 290 bytes as the full record above, not
             // run on into the next field.
             std::memset(&theft, 0x41, sizeof(theft));
             s.SetRaw(SECTION_ANTITHEFT, &theft);
         },
         290},
    };
    for (const SizeCase& c : cases) {
        // Without this reset the values of one case would still be in the store for the next one
        // with the same section.
        store_.ResetAll(u"\\P");
        if (c.setUp) c.setUp(store_);
        EXPECT_EQ(SizeOf(c.id), c.size) << c.name;
    }
}

TEST_F(SettingsSections, ScheduleFitsTheRecordBufferUpTo365Entries) {
    ScheduleSettings schedule;
    schedule.entries.resize(365);
    store_.SetRaw(SECTION_SCHEDULE, &schedule);
    // 365 entries need 10228 bytes; one more needs 10256, which is past the end of the record
    // buffer.
    EXPECT_EQ(SizeOf(SECTION_SCHEDULE), 8 + 28 * 365);
    schedule.entries.resize(366);
    // SetRaw takes the longer list all the same; the limit shows only when the section is
    // serialised.
    store_.SetRaw(SECTION_SCHEDULE, &schedule);
    EXPECT_EQ(SizeOf(SECTION_SCHEDULE), SECTION_RC_NO_ROOM);
}

TEST_F(SettingsSections, IdsWithoutASection) {
    BYTE record[4096] = {};
    // 2, 6 and 8 are gaps in the numbering, so a range check on the id alone would not be enough
    // to refuse them.
    for (DWORD id : {2u, 6u, 8u, 11u, 0xFFFFFFFFu}) {
        auto sid = static_cast<SettingsSectionId>(id);
        EXPECT_EQ(store_.Get(sid, record), SETTINGS_RC_NO_SECTION) << id;
        EXPECT_EQ(store_.Set(sid, record), SETTINGS_RC_NO_SECTION) << id;
        EXPECT_EQ(store_.SetRaw(sid, record), SETTINGS_RC_NO_SECTION) << id;
    }
    // The schedule and the status are not written with Set.
    ScheduleSettings schedule{0, {Entry(1)}};
    EXPECT_EQ(store_.Set(SECTION_SCHEDULE, &schedule), SETTINGS_RC_NO_SECTION);
    ProductStatus status{};
    status.lastFullScan = 5;
    EXPECT_EQ(store_.Set(SECTION_STATUS, &status), SETTINGS_RC_NO_SECTION);
    // The local list still holds entry 1 here. Finding it empty shows both that the store kept its
    // own empty list and that Get replaces the caller's list rather than adding to it.
    store_.Get(SECTION_SCHEDULE, &schedule);
    EXPECT_TRUE(schedule.entries.empty());
    store_.Get(SECTION_STATUS, &status);
    EXPECT_EQ(status.lastFullScan, 0u);
}

TEST_F(SettingsSections, Defaults) {
    ScanSettings scan;
    store_.Get(SECTION_SCAN, &scan);
    EXPECT_EQ(scan.value, 0x20007u);
    ProtectionState protection;
    store_.Get(SECTION_PROTECTION, &protection);
    EXPECT_EQ(protection.realTimeAction, 0x104u);
    EXPECT_EQ(protection.antispamOptions, 0x10001u);
    EXPECT_EQ(protection.antispamOn, 1);
    EXPECT_EQ(protection.realTimeOn, 1);
    PathSettings paths;
    store_.Get(SECTION_PATHS, &paths);
    EXPECT_EQ(std::u16string(paths.paths[PATH_BASES_FILE].path), u"\\P\\zep20sym.avc");
    EXPECT_EQ(std::u16string(paths.paths[PATH_GUI_LIBRARY].path), u"\\P\\daskel_ee.dll");
    EXPECT_EQ(std::u16string(paths.paths[PATH_REPORTS_FOLDER].path), u"\\P\\ZEP Reports");
    EXPECT_EQ(std::u16string(paths.paths[PATH_BACKUP_FOLDER].path), u"\\P\\Backup");
    EXPECT_NE(GetFileAttributesW(u"\\P\\ZEP Reports") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesW(u"\\P\\Backup") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The bases path is only a name at this point; the reset does not create the file.
    EXPECT_EQ(GetFileAttributesW(u"\\P\\zep20sym.avc"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsSections, ProgramFolderWithOrWithoutFinalSeparator) {
    PathSettings without, with;
    store_.ResetAll(u"\\P");
    store_.Get(SECTION_PATHS, &without);
    store_.ResetAll(u"\\P\\");
    store_.Get(SECTION_PATHS, &with);
    // The whole records are compared, including what follows each path's terminator, so Get has to
    // fill both uninitialised records completely and alike.
    EXPECT_EQ(std::memcmp(&without, &with, sizeof(with)), 0);
}

// One field with its lock word: how to lock it, change its value and read it back.
struct LockCase {
    const char* name;
    SettingsSectionId id;
    // The functions take raw bytes because one table covers several record types. The schedule
    // cannot be among them: its record owns a vector.
    std::function<void(BYTE*)> lock;
    std::function<void(BYTE*)> change;
    std::function<bool(const BYTE*, const BYTE*)> sameValue;  // the field in two records
};

// Builds a comparison of one field in two records of type R. The field function must return a
// reference: the address and size of its result are used, so for an array field the whole array
// counts, text after the terminator included.
template <class R, class F>
std::function<bool(const BYTE*, const BYTE*)> Same(F field) {
    return [field](const BYTE* a, const BYTE* b) {
        const R& ra = *reinterpret_cast<const R*>(a);
        const R& rb = *reinterpret_cast<const R*>(b);
        return std::memcmp(&field(ra), &field(rb), sizeof(field(ra))) == 0;
    };
}
template <class R>
R& As(BYTE* p) { return *reinterpret_cast<R*>(p); }

TEST_F(SettingsSections, PolicyLockKeepsEachFieldAgainstSet) {
    const LockCase cases[] = {
        {"scan value", SECTION_SCAN, [](BYTE* r) { As<ScanSettings>(r).valueLock = 1; },
         [](BYTE* r) { As<ScanSettings>(r).value = 3; },
         Same<ScanSettings>([](const ScanSettings& r) -> const DWORD& { return r.value; })},
        {"real-time action", SECTION_PROTECTION, [](BYTE* r) { As<ProtectionState>(r).realTimeActionLock = 1; },
         [](BYTE* r) { As<ProtectionState>(r).realTimeAction = 0; },
         Same<ProtectionState>([](const ProtectionState& r) -> const DWORD& { return r.realTimeAction; })},
        {"anti-spam options", SECTION_PROTECTION, [](BYTE* r) { As<ProtectionState>(r).antispamOptionsLock = 1; },
         [](BYTE* r) { As<ProtectionState>(r).antispamOptions = 0; },
         Same<ProtectionState>([](const ProtectionState& r) -> const DWORD& { return r.antispamOptions; })},
        {"anti-spam on", SECTION_PROTECTION, [](BYTE* r) { As<ProtectionState>(r).antispamOnLock = 1; },
         [](BYTE* r) { As<ProtectionState>(r).antispamOn = 0; },
         Same<ProtectionState>([](const ProtectionState& r) -> const WORD& { return r.antispamOn; })},
        {"real-time on", SECTION_PROTECTION, [](BYTE* r) { As<ProtectionState>(r).realTimeOnLock = 1; },
         [](BYTE* r) { As<ProtectionState>(r).realTimeOn = 0; },
         Same<ProtectionState>([](const ProtectionState& r) -> const WORD& { return r.realTimeOn; })},
        {"update source", SECTION_UPDATE_SOURCE, [](BYTE* r) { As<UpdateSourceSettings>(r).sourceLock = 1; },
         [](BYTE* r) { Copy(As<UpdateSourceSettings>(r).source, UPDATE_SOURCE_CHARS, u"http://x/"); },
         Same<UpdateSourceSettings>([](const UpdateSourceSettings& r) -> const auto& { return r.source; })},
        {"bases path", SECTION_PATHS, [](BYTE* r) { As<PathSettings>(r).paths[0].lock = 1; },
         [](BYTE* r) { Copy(As<PathSettings>(r).paths[0].path, SETTINGS_PATH_CHARS, u"\\x.avc"); },
         Same<PathSettings>([](const PathSettings& r) -> const auto& { return r.paths[0].path; })},
        {"backup path", SECTION_PATHS, [](BYTE* r) { As<PathSettings>(r).paths[3].lock = 1; },
         [](BYTE* r) { Copy(As<PathSettings>(r).paths[3].path, SETTINGS_PATH_CHARS, u"\\Q"); },
         Same<PathSettings>([](const PathSettings& r) -> const auto& { return r.paths[3].path; })},
        {"code digest", SECTION_ANTITHEFT, [](BYTE* r) { As<AntiTheftSettings>(r).codeDigestLock = 1; },
         [](BYTE* r) { As<AntiTheftSettings>(r).codeDigest[5] = 9; },
         Same<AntiTheftSettings>([](const AntiTheftSettings& r) -> const auto& { return r.codeDigest; })},
        {"SIM id", SECTION_ANTITHEFT, [](BYTE* r) { As<AntiTheftSettings>(r).simIdLock = 1; },
         [](BYTE* r) { Copy(As<AntiTheftSettings>(r).simId, ANTITHEFT_SIM_CHARS, u"123"); },
         Same<AntiTheftSettings>([](const AntiTheftSettings& r) -> const auto& { return r.simId; })},
        {"second alarm number", SECTION_ANTITHEFT, [](BYTE* r) { As<AntiTheftSettings>(r).alarmNumbers[1].lock = 1; },
         [](BYTE* r) { Copy(As<AntiTheftSettings>(r).alarmNumbers[1].number, ANTITHEFT_NUMBER_CHARS, u"+1"); },
         Same<AntiTheftSettings>([](const AntiTheftSettings& r) -> const auto& { return r.alarmNumbers[1].number; })},
        {"options", SECTION_ANTITHEFT, [](BYTE* r) { As<AntiTheftSettings>(r).optionsLock = 1; },
         [](BYTE* r) { As<AntiTheftSettings>(r).options = 0x1F; },
         Same<AntiTheftSettings>([](const AntiTheftSettings& r) -> const WORD& { return r.options; })},
        {"features", SECTION_ANTITHEFT, [](BYTE* r) { As<AntiTheftSettings>(r).featuresLock = 1; },
         [](BYTE* r) { As<AntiTheftSettings>(r).features = 7; },
         Same<AntiTheftSettings>([](const AntiTheftSettings& r) -> const WORD& { return r.features; })},
        {"firewall level", SECTION_FIREWALL, [](BYTE* r) { As<FirewallSettings>(r).levelLock = 1; },
         [](BYTE* r) { As<FirewallSettings>(r).level = 3; },
         Same<FirewallSettings>([](const FirewallSettings& r) -> const WORD& { return r.level; })},
    };
    for (const LockCase& c : cases) {
        // The unlocked round is the control: it proves that the change really alters the field,
        // without which the locked round would pass for a Set that does nothing. The scan value,
        // 0x20007 by default, is changed to 3: it must stay 0x20007 when locked and become 3 when
        // unlocked.
        for (bool locked : {true, false}) {
            store_.ResetAll(u"\\P");
            BYTE before[4096] = {}, given[4096] = {}, after[4096] = {};
            store_.Get(c.id, before);
            if (locked) {
                c.lock(before);
                // The lock has to go in with SetRaw, since Set leaves stored lock words as they
                // are.
                store_.SetRaw(c.id, before);
            }
            // The caller's record: the field changed, every lock word it carries is ignored.
            store_.Get(c.id, given);
            c.change(given);
            // Set reports success in the locked round too, so a caller learns that a field was
            // held back only by reading the record again.
            ASSERT_EQ(store_.Set(c.id, given), 0) << c.name;
            store_.Get(c.id, after);
            if (locked) {
                EXPECT_TRUE(c.sameValue(after, before)) << c.name << " locked";
            } else {
                EXPECT_TRUE(c.sameValue(after, given)) << c.name << " unlocked";
            }
        }
    }
}

TEST_F(SettingsSections, SetNeverChangesLockWords) {
    ProtectionState locked{};
    store_.Get(SECTION_PROTECTION, &locked);
    locked.antispamOnLock = 1;
    store_.SetRaw(SECTION_PROTECTION, &locked);
    ProtectionState given = locked;
    // Both lock words differ from the stored ones, one raised and one dropped, and neither may
    // reach the store. antispamOn stays 1 although the given record says unlocked, because the
    // stored lock decides.
    given.realTimeActionLock = 1;
    given.antispamOnLock = 0;
    given.antispamOn = 0;
    given.realTimeOn = 0;
    store_.Set(SECTION_PROTECTION, &given);
    ProtectionState after;
    store_.Get(SECTION_PROTECTION, &after);
    EXPECT_EQ(after.realTimeActionLock, 0u);
    EXPECT_EQ(after.antispamOnLock, 1);
    EXPECT_EQ(after.antispamOn, 1);   // locked
    EXPECT_EQ(after.realTimeOn, 0);   // not locked
}

// Works on the section itself because the store refuses Set for the schedule. Entries are matched
// by id: present 1, 2 and 5 with given 1, 2 and 3 come out in the order 1, 2, 5, 3, since entries
// keep their places and new ids go to the end.
TEST(ScheduleSection, OwnSetMergesEntries) {
    auto section = MakeScheduleSection();
    ScheduleSettings present{0, {ScheduleEntry{1, 10, 1, 0, 0, 0, 0},
                                 ScheduleEntry{2, 20, 1, 0, 0, SCHEDULE_FLAG_LOCKED, 0},
                                 ScheduleEntry{5, 50, 1, 0, 0, 0, 0}}};
    section->SetRaw(&present);
    ScheduleSettings given{0, {ScheduleEntry{1, 11, 2, 0, 0, SCHEDULE_FLAG_LOCKED, 0},
                               ScheduleEntry{2, 21, 2, 0, 0, 0, 0},
                               ScheduleEntry{3, 31, 2, 0, 0, 0, 0}}};
    section->Set(&given);
    ScheduleSettings after;
    section->Get(&after);
    ASSERT_EQ(after.entries.size(), 4u);
    EXPECT_EQ(after.entries[0].nextRun, 11u);  // overwritten, and its lock bit cleared
    EXPECT_EQ(after.entries[0].flags, 0u);
    EXPECT_EQ(after.entries[1].nextRun, 20u);  // locked entry kept
    EXPECT_EQ(after.entries[2].nextRun, 50u);  // not given: stays
    EXPECT_EQ(after.entries[3].id, 3u);        // new id appended
    // A locked list takes nothing.
    ScheduleSettings lockedList{POLICY_LOCKED, {}};
    // SetRaw replaces the whole list, so the four merged entries are gone and only the list's lock
    // remains to keep the given ones out.
    section->SetRaw(&lockedList);
    section->Set(&given);
    section->Get(&after);
    EXPECT_TRUE(after.entries.empty());
}

struct RefusedCase {
    const char* name;
    std::function<std::unique_ptr<CSettingsSection>()> make;
    store_test::Bytes form;
    int expected;
};

TEST(SectionDeserialize, RefusedFormsKeepTheValues) {
    using store_test::ByteBuilder;
    // A form starts with its 32-bit section id. Two schedule cases carry 28 bytes, one entry's
    // worth: a count of 2 needs 56, and 0x0924924A times 28 is 2^32 + 24, which in 32 bits becomes
    // 24 and would seem to fit. The anti-theft form has 38 of the 40 bytes that empty strings
    // need, lacking just the last word.
    const RefusedCase cases[] = {
        {"foreign id", MakeScanSection, ByteBuilder().U32(1).U16(0).U32(5).Get(), SECTION_RC_FOREIGN_ID},
        {"scan cut short", MakeScanSection, ByteBuilder().U32(0).U16(0).U16(5).Get(), SECTION_RC_BAD_RECORD},
        {"no id at all", MakeFirewallSection, ByteBuilder().U16(10).Get(), SECTION_RC_BAD_RECORD},
        {"schedule count beyond the record", MakeScheduleSection,
         ByteBuilder().U32(4).U32(2).Zeros(28).Get(), SECTION_RC_BAD_RECORD},
        {"schedule count that wraps 32 bits", MakeScheduleSection,
         ByteBuilder().U32(4).U32(0x0924924Au).Zeros(28).Get(), SECTION_RC_BAD_RECORD},
        {"update source without terminator", MakeUpdateSourceSection,
         ByteBuilder().U32(3).U16(0).U16('a').U16('b').Get(), SECTION_RC_BAD_RECORD},
        {"third path missing", MakePathsSection,
         ByteBuilder().U32(5).U16(0).Wide(u"a").U16(0).Wide(u"b").Get(), SECTION_RC_BAD_RECORD},
        {"status without its reserved bytes", MakeStatusSection, ByteBuilder().U32(7).U32(9).Get(),
         SECTION_RC_BAD_RECORD},
        {"anti-theft without features", MakeAntiTheftSection,
         ByteBuilder().U32(9).Zeros(16).U16(0).Wide(u"").U16(0).Wide(u"").U16(0).Wide(u"").U16(0).U16(0).U16(0).Get(),
         SECTION_RC_BAD_RECORD},
    };
    for (const RefusedCase& c : cases) {
        auto section = c.make();
        section->Reset(u"\\");
        BYTE before[4096] = {}, after[4096] = {};
        // ScheduleSettings owns a vector, so it cannot be read into a plain byte buffer like the
        // other records. One entry is loaded first, so that a refused form that empties the list
        // shows in the count.
        if (section->Id() == SECTION_SCHEDULE) {
            ScheduleSettings s{0, {Entry(9)}};
            section->SetRaw(&s);
            EXPECT_EQ(section->Deserialize(c.form.data(), static_cast<DWORD>(c.form.size())), c.expected) << c.name;
            section->Get(&s);
            EXPECT_EQ(s.entries.size(), 1u) << c.name;
            continue;
        }
        section->Get(before);
        EXPECT_EQ(section->Deserialize(c.form.data(), static_cast<DWORD>(c.form.size())), c.expected) << c.name;
        section->Get(after);
        // Both buffers began as zeros, so the bytes past the record are equal and a difference can
        // come only from the section's values.
        EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0) << c.name;
    }
}

// Cutting must not disturb the reading position: 63 of the 100 stored characters are kept, yet the
// next field starts behind the stored terminator. The second alarm number and the values 3 and 4
// come out right only if the reader skips the whole stored text.
TEST(SectionDeserialize, LongStoredStringIsCutToItsField) {
    auto section = MakeAntiTheftSection();
    section->Reset(u"\\");
    auto form = store_test::ByteBuilder()
                    .U32(9).Zeros(16).U16(1).Wide(std::u16string(100, u'7'))
                    .U16(0).Wide(u"+1").U16(0).Wide(std::u16string(40, u'8'))
                    .U16(0).U16(3).U16(0).U16(4).Get();
    ASSERT_EQ(section->Deserialize(form.data(), static_cast<DWORD>(form.size())), SECTION_RC_OK);
    AntiTheftSettings theft;
    section->Get(&theft);
    EXPECT_EQ(std::u16string(theft.simId), std::u16string(63, u'7'));
    EXPECT_EQ(std::u16string(theft.alarmNumbers[1].number), std::u16string(31, u'8'));
    EXPECT_EQ(theft.options, 3);
    EXPECT_EQ(theft.features, 4);
}

}  // namespace
