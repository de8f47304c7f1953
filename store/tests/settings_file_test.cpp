/*
 * Checks the settings file from the bytes up: first CRecordFile on its own, then CSettingsStore
 * saving and loading its sections, then saves that fail or are killed part way. Expected files are
 * put together with ByteBuilder from the format, so a mistake shared by reader and writer still
 * shows. That format is a 36-byte header, groups that hold a section record and an end mark, and
 * an end-of-file record. The last tests use CWriteFaultStore, which steps in at WriteAt, and a
 * helper process killed while it saves; both demand that settings.dat stays whole.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings_fixture.h"
#include "zep/fileapi.h"
#include "zep/testing/killed_child.h"
#include "zep/testing/temp_device.h"

namespace {

using store_test::ByteBuilder;
using store_test::Bytes;
using store_test::ReadHostFile;
using store_test::WriteHostFile;

constexpr WCHAR SETTINGS_PATH[] = u"\\settings.dat";

// ---------------------------------------------------------------------------------------------
// ReadRecord on hand-made files.

struct ReadStep {
    // The result and the length are checked apart, because a file that stops before its group does
    // gives end of file and still the length of the record read.
    int result;
    DWORD length;
};

// The steps run in order on one open file, so a step starts where the one before it stopped.
struct ReadCase {
    const char* name;
    Bytes body;  // after the file header
    std::vector<ReadStep> steps;
};

Bytes Payload(std::size_t n, std::uint8_t first = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

// ReadRecord works group by group: it passes over other tags by their length, keeps the wanted
// record and returns 0 at the group's end. A group without a wanted record that fits gives 0 with
// length 0. A length pointing past the file is bad data, while a record header cut short counts as
// the end of the file.
TEST(RecordFileRead, Table) {
    constexpr int EOFR = RECORD_RC_END_OF_FILE;
    // A record header is a 16-bit tag, a 16-bit inline flag and a 32-bit number, which is the
    // length or, with the flag at 1, the data itself. Inline 0x64636261 is thus the four bytes
    // abcd, low byte first, with length 4.
    const ReadCase cases[] = {
        {"nothing after the header", {}, {{EOFR, 0}}},
        {"end-of-file record", ByteBuilder().EndOfFile().Get(), {{EOFR, 0}}},
        {"one group", ByteBuilder().RecordHeader(254, 0, 6).Append(Payload(6)).EndOfGroup().EndOfFile().Get(),
         {{0, 6}, {EOFR, 0}}},
        {"group of only its end", ByteBuilder().EndOfGroup().EndOfFile().Get(), {{0, 0}, {EOFR, 0}}},
        {"inline record", ByteBuilder().RecordHeader(254, 1, 0x64636261).EndOfGroup().Get(), {{0, 4}, {EOFR, 0}}},
        {"foreign tag before the record",
         ByteBuilder().RecordHeader(7, 0, 3).Append(Payload(3)).RecordHeader(254, 0, 5).Append(Payload(5)).EndOfGroup().Get(),
         {{0, 5}, {EOFR, 0}}},
        {"foreign tag after the record",
         ByteBuilder().RecordHeader(254, 0, 5).Append(Payload(5)).RecordHeader(9, 0, 2).Append(Payload(2)).EndOfGroup().Get(),
         {{0, 5}, {EOFR, 0}}},
        {"foreign inline tag", ByteBuilder().RecordHeader(9, 1, 77).EndOfGroup().Get(), {{0, 0}, {EOFR, 0}}},
        {"foreign tag past the end", ByteBuilder().RecordHeader(7, 0, 1000).Append(Payload(3)).Get(), {{ZEP_RC_BAD_DATA, 0}}},
        {"foreign tag of 4 GiB", ByteBuilder().RecordHeader(7, 0, 0xFFFFFFFFu).Append(Payload(16)).Get(),
         {{ZEP_RC_BAD_DATA, 0}}},
        {"record past the end", ByteBuilder().RecordHeader(254, 0, 100).Append(Payload(10)).Get(), {{ZEP_RC_BAD_DATA, 0}}},
        {"record header cut short", Payload(5), {{EOFR, 0}}},
        {"record longer than the buffer is passed over",
         ByteBuilder().RecordHeader(254, 0, 100).Append(Payload(100)).EndOfGroup()
             .RecordHeader(254, 0, 4 + 1).Append(Payload(5)).EndOfGroup().Get(),
         {{0, 0}, {0, 5}, {EOFR, 0}}},
        {"group without its end", ByteBuilder().RecordHeader(254, 0, 6).Append(Payload(6)).EndOfFile().Get(), {{EOFR, 6}}},
        {"two groups", ByteBuilder().RecordHeader(254, 0, 6).Append(Payload(6)).EndOfGroup()
                           .RecordHeader(254, 0, 9).Append(Payload(9)).EndOfGroup().EndOfFile().Get(),
         {{0, 6}, {0, 9}, {EOFR, 0}}},
    };
    for (const ReadCase& c : cases) {
        zep::testing::TempDevice device;
        WriteHostFile(device.Host("f.dat"), ByteBuilder().FileHeader().Append(c.body).Get());
        CRecordFile file;
        ASSERT_EQ(file.Open(u"\\f.dat"), 0) << c.name;
        EXPECT_EQ(file.CurrentOffset(), 36u) << c.name;
        // The size decides one case of the table: a record of 100 bytes does not fit in 64, so it
        // is passed over and its group gives length 0.
        BYTE buffer[64];
        file.SetBuffer(buffer, sizeof(buffer));
        file.SetWantedTag(RECORD_TAG_SECTION);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            int rc = file.ReadRecord();
            EXPECT_EQ(rc, c.steps[i].result) << c.name << " step " << i;
            EXPECT_EQ(file.RecordLength(), c.steps[i].length) << c.name << " step " << i;
        }
        EXPECT_EQ(file.Close(), 0) << c.name;
    }
}

// Looks at the bytes delivered, which the table does not. An inline record has length 4 whatever
// it holds, so abc arrives with a zero behind it. No wanted tag is set here, so a new CRecordFile
// has to accept tag 254 by itself.
TEST(RecordFileRead, RecordBytesAndInlinePayload) {
    zep::testing::TempDevice device;
    WriteHostFile(device.Host("f.dat"), ByteBuilder().FileHeader()
                                            .RecordHeader(254, 0, 6).Append(Payload(6, 10)).EndOfGroup()
                                            .RecordHeader(254, 1, 0x00636261).EndOfGroup().Get());
    CRecordFile file;
    ASSERT_EQ(file.Open(u"\\f.dat"), 0);
    BYTE buffer[16] = {};
    file.SetBuffer(buffer, sizeof(buffer));
    ASSERT_EQ(file.ReadRecord(), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Payload(6, 10));
    ASSERT_EQ(file.ReadRecord(), 0);
    EXPECT_EQ(file.RecordLength(), 4u);
    EXPECT_EQ(std::memcmp(buffer, "abc\0", 4), 0);
}

TEST(RecordFile, OpenAndCreateResults) {
    zep::testing::TempDevice device;
    CRecordFile file;
    EXPECT_EQ(file.Open(u"\\missing.dat"), RECORD_RC_OPEN_FAILED);
    // 20 bytes are fewer than the 36 of the header, so Open must fail and leave the object closed.
    // The code for a short write also serves this short read.
    WriteHostFile(device.Host("short.dat"), Payload(20));
    EXPECT_EQ(file.Open(u"\\short.dat"), ZEP_RC_SHORT_WRITE);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NE(file.Create(u"\\no such folder\\f.dat"), 0);
    EXPECT_EQ(file.WriteRecord(), RECORD_RC_NOT_OPEN_FOR_WRITING);
}

TEST(RecordFile, WriteInlineAndLongRecordsThenCloseTwice) {
    zep::testing::TempDevice device;
    CRecordFile file;
    // Set before Create, so that it gets into the header written there. The 32 bytes after the
    // version stay zero, as the expected file shows.
    file.Header().version = 2;
    ASSERT_EQ(file.Create(u"\\w.dat"), 0);
    BYTE buffer[8] = {'x', 'y', 'z', 0, 0, 0, 0, 0};
    file.SetBuffer(buffer, sizeof(buffer));
    file.SetWantedTag(RECORD_TAG_SECTION);
    // Three bytes fit in the 32-bit number of the record header, so they go inline, padded with a
    // zero. Length 0 below writes the end of the group alone, and 8 bytes need a payload behind
    // the header.
    file.SetRecordLength(3);
    ASSERT_EQ(file.WriteRecord(), 0);
    file.SetRecordLength(0);
    ASSERT_EQ(file.WriteRecord(), 0);
    file.SetRecordLength(8);
    ASSERT_EQ(file.WriteRecord(), 0);
    EXPECT_EQ(file.Close(), 0);
    // The first Close adds the end-of-file record; the second must return 0 and write nothing
    // more.
    EXPECT_EQ(file.Close(), 0);
    Bytes expected = ByteBuilder().U32(2).Zeros(32)
                         .U16(254).U16(1).Raw("xyz\0", 4).EndOfGroup()
                         .EndOfGroup()
                         .RecordHeader(254, 0, 8).Raw(buffer, 8).EndOfGroup()
                         .EndOfFile().Get();
    EXPECT_EQ(ReadHostFile(device.Host("w.dat")), expected);
}

// ---------------------------------------------------------------------------------------------
// Load and Save of the store.

class SettingsFile : public ::testing::Test {
protected:
    // The default paths are built from the folder given to ResetAll, which is why \P appears in
    // the default file.
    void SetUp() override {
        CreateDirectoryW(u"\\P", nullptr);
        store_.ResetAll(u"\\P");
    }
    std::string HostSettings() const { return device_.Host("settings.dat"); }

    zep::testing::TempDevice device_;
    CSettingsStore store_;
};

// The default file of program folder "\P", built from the format alone.
Bytes DefaultFile() {
    auto plain = [](auto build) {
        ByteBuilder b;
        build(b);
        return b.Get();
    };
    ByteBuilder file;
    file.FileHeader();
    // A section's bytes begin with its 32-bit id; here id 0 is followed by a 16-bit lock and the
    // value 0x20007. The groups stand in the order in which Save writes them, 0, 1, 5, 4, 7, 9, 3,
    // 10, and a byte-exact comparison depends on it.
    file.Group(plain([](ByteBuilder& b) { b.U32(0).U16(0).U32(0x20007); }));
    file.Group(plain([](ByteBuilder& b) { b.U32(1).U16(0).U32(0x104).U16(0).U32(0x10001).U16(0).U16(1).U16(0).U16(1); }));
    file.Group(plain([](ByteBuilder& b) {
        b.U32(5).U16(0).Wide(u"\\P\\zep20sym.avc").U16(0).Wide(u"\\P\\daskel_ee.dll")
            .U16(0).Wide(u"\\P\\ZEP Reports").U16(0).Wide(u"\\P\\Backup");
    }));
    file.Group(plain([](ByteBuilder& b) { b.U32(4).U32(0); }));
    file.Group(plain([](ByteBuilder& b) { b.U32(7).U32(0).Zeros(13); }));
    file.Group(plain([](ByteBuilder& b) {
        b.U32(9).Zeros(16).U16(0).Wide(u"").U16(0).Wide(u"").U16(0).Wide(u"").U16(0).U16(0).U16(0).U16(0);
    }));
    file.Group(plain([](ByteBuilder& b) { b.U32(3).U16(0).Wide(u""); }));
    file.Group(plain([](ByteBuilder& b) { b.U32(10).U16(0).U16(0); }));
    file.EndOfFile();
    return file.Get();
}

TEST_F(SettingsFile, DefaultFileIsByteExact) {
    ASSERT_EQ(store_.Save(SETTINGS_PATH), 0);
    EXPECT_EQ(ReadHostFile(HostSettings()), DefaultFile());
    EXPECT_EQ(GetFileAttributesW(u"\\settings.dat.tmp"), INVALID_FILE_ATTRIBUTES);
}

template <class R>
R GetRecord(CSettingsStore& store, SettingsSectionId id) {
    R record{};
    EXPECT_EQ(store.Get(id, &record), 0);
    return record;
}

// Sets locks and status fields that the format does not store besides those it does, to show what
// a round trip drops as well as what it keeps.
TEST_F(SettingsFile, SaveResetLoadGivesTheSameValues) {
    store_test::FillVariant(store_, 1);
    ScheduleSettings schedule = GetRecord<ScheduleSettings>(store_, SECTION_SCHEDULE);
    schedule.listLock = 1;
    store_.SetRaw(SECTION_SCHEDULE, &schedule);
    AntiTheftSettings theft = GetRecord<AntiTheftSettings>(store_, SECTION_ANTITHEFT);
    theft.codeDigestLock = 1;
    store_.SetRaw(SECTION_ANTITHEFT, &theft);
    ProductStatus status{7, 1234, {1, 2, 3, 4, {5, 6, 7}}, 8, 3};
    store_.SetRaw(SECTION_STATUS, &status);
    ASSERT_EQ(store_.Save(SETTINGS_PATH), 0);

    // A second store, reset to its defaults, so that a changed value can have come from nowhere
    // but the file.
    CSettingsStore loaded;
    loaded.ResetAll(u"\\P");
    ASSERT_EQ(loaded.Load(SETTINGS_PATH), 0);

    auto scan = GetRecord<ScanSettings>(loaded, SECTION_SCAN);
    EXPECT_EQ(scan.valueLock, 0x0001u);  // only the low 16 bits are stored
    EXPECT_EQ(scan.value, 0x800004u);
    auto protection = GetRecord<ProtectionState>(loaded, SECTION_PROTECTION);
    auto protectionSaved = GetRecord<ProtectionState>(store_, SECTION_PROTECTION);
    // The file holds the low 16 bits of this lock, so the saved side is cut the same way before
    // the two structs are compared byte by byte.
    protectionSaved.antispamOptionsLock &= 0xFFFF;
    EXPECT_EQ(std::memcmp(&protection, &protectionSaved, sizeof(protection)), 0);
    auto source = GetRecord<UpdateSourceSettings>(loaded, SECTION_UPDATE_SOURCE);
    EXPECT_EQ(std::u16string(source.source), u"https://b.example/bases");
    EXPECT_EQ(source.sourceLock, 1);
    auto loadedSchedule = GetRecord<ScheduleSettings>(loaded, SECTION_SCHEDULE);
    EXPECT_EQ(loadedSchedule.listLock, 0u);  // not stored
    ASSERT_EQ(loadedSchedule.entries.size(), schedule.entries.size());
    EXPECT_EQ(std::memcmp(loadedSchedule.entries.data(), schedule.entries.data(),
                          schedule.entries.size() * sizeof(ScheduleEntry)), 0);
    auto paths = GetRecord<PathSettings>(loaded, SECTION_PATHS);
    auto pathsSaved = GetRecord<PathSettings>(store_, SECTION_PATHS);
    for (DWORD i = 0; i < PATH_COUNT; ++i) {
        EXPECT_EQ(paths.paths[i].lock, pathsSaved.paths[i].lock);
        EXPECT_EQ(std::u16string(paths.paths[i].path), std::u16string(pathsSaved.paths[i].path));
    }
    auto loadedStatus = GetRecord<ProductStatus>(loaded, SECTION_STATUS);
    // Of the status, lastFullScan is the part that is stored; the other fields were set to
    // non-zero above and must be zero after the load.
    ProductStatus onlyTime{};
    onlyTime.lastFullScan = 1234;
    EXPECT_EQ(std::memcmp(&loadedStatus, &onlyTime, sizeof(onlyTime)), 0);
    auto loadedTheft = GetRecord<AntiTheftSettings>(loaded, SECTION_ANTITHEFT);
    EXPECT_EQ(loadedTheft.codeDigestLock, 0u);  // not stored
    theft.codeDigestLock = 0;
    EXPECT_EQ(std::memcmp(&loadedTheft, &theft, sizeof(theft)), 0);
    auto firewall = GetRecord<FirewallSettings>(loaded, SECTION_FIREWALL);
    EXPECT_EQ(firewall.levelLock, 1);
    EXPECT_EQ(firewall.level, 3);

    // Loading twice gives the same, and loading leaves the file as it was.
    Bytes before = ReadHostFile(HostSettings());
    ASSERT_EQ(loaded.Load(SETTINGS_PATH), 0);
    EXPECT_EQ(ReadHostFile(HostSettings()), before);
    auto again = GetRecord<AntiTheftSettings>(loaded, SECTION_ANTITHEFT);
    EXPECT_EQ(std::memcmp(&again, &loadedTheft, sizeof(again)), 0);
}

// A file as found on the disk, the result Load must give and two values it must leave. A section
// that was refused or not reached shows as its default, 0x20007 for the scan and 0 for the
// firewall.
struct LoadCase {
    const char* name;
    Bytes file;
    int expected;
    DWORD scanValue;  // SECTION_SCAN's value after the load
    WORD firewallLevel;
};

// Bodies of two small sections: id, a lock of 0 and the value, 4 + 2 + 4 = 10 bytes here and 8 for
// the firewall with its 16-bit level.
Bytes ScanForm(DWORD value) { return ByteBuilder().U32(0).U16(0).U32(value).Get(); }
Bytes FirewallForm(WORD level) { return ByteBuilder().U32(10).U16(0).U16(level).Get(); }

// A wrong version or signature refuses the file before a section is applied, while damage further
// in still returns 0 and keeps what was read. Scan value 4 followed by a foreign tag of oversized
// length gives 4 and firewall level 0, as the group behind that tag is out of reach.
TEST_F(SettingsFile, LoadResults) {
    constexpr DWORD D = 0x20007;  // the default scan value
    Bytes sig = DefaultFile();
    const LoadCase cases[] = {
        {"header only", ByteBuilder().FileHeader().Get(), 0, D, 0},
        {"file shorter than its header", Payload(30), ZEP_RC_SHORT_WRITE, D, 0},
        {"version 1", ByteBuilder().FileHeader(1).Group(ScanForm(3)).EndOfFile().Get(), SETTINGS_RC_FOREIGN_FILE, D, 0},
        {"version 3", ByteBuilder().FileHeader(3).Group(ScanForm(3)).EndOfFile().Get(), SETTINGS_RC_FOREIGN_FILE, D, 0},
        {"signature with one character changed",
         ByteBuilder().FileHeader(2, "ZEPMobile 6.0 EE Settinga").Group(ScanForm(3)).EndOfFile().Get(),
         SETTINGS_RC_FOREIGN_FILE, D, 0},
        {"signature with a longer text", ByteBuilder().FileHeader(2, "ZEPMobile 6.0 EE Settings2").Get(),
         SETTINGS_RC_FOREIGN_FILE, D, 0},
        {"two sections", ByteBuilder().FileHeader().Group(ScanForm(3)).Group(FirewallForm(2)).EndOfFile().Get(), 0, 3, 2},
        {"empty group yields nothing", ByteBuilder().FileHeader().EndOfGroup().Group(FirewallForm(1)).EndOfFile().Get(),
         0, D, 1},
        {"foreign tag inside a group", ByteBuilder().FileHeader().RecordHeader(77, 0, 2).U16(0)
                                           .Group(ScanForm(5)).EndOfFile().Get(), 0, 5, 0},
        {"foreign tag past the end keeps what came before",
         ByteBuilder().FileHeader().Group(ScanForm(4)).RecordHeader(77, 0, 0xFFFFFFF0u).Group(FirewallForm(3)).Get(), 0, 4, 0},
        {"section record past the end", ByteBuilder().FileHeader().Group(FirewallForm(2)).RecordHeader(254, 0, 500)
                                             .Zeros(10).Get(), 0, D, 2},
        {"id without a section is skipped",
         ByteBuilder().FileHeader().Group(ByteBuilder().U32(6).U32(1).U32(2).Get()).Group(ScanForm(6)).Get(), 0, 6, 0},
        {"refused section keeps its values", ByteBuilder().FileHeader().Group(ByteBuilder().U32(0).U16(0).Get())
                                                 .Group(FirewallForm(1)).Get(), 0, D, 1},
        {"inline record too short for a section", ByteBuilder().FileHeader().RecordHeader(254, 1, 10).EndOfGroup()
                                                      .Group(ScanForm(2)).Get(), 0, 2, 0},
        {"file cut inside the last group", Bytes(sig.begin(), sig.end() - 20), 0, D, 0},
    };
    for (const LoadCase& c : cases) {
        WriteHostFile(HostSettings(), c.file);
        CSettingsStore store;
        store.ResetAll(u"\\P");
        EXPECT_EQ(store.Load(SETTINGS_PATH), c.expected) << c.name;
        EXPECT_EQ(GetRecord<ScanSettings>(store, SECTION_SCAN).value, c.scanValue) << c.name;
        EXPECT_EQ(GetRecord<FirewallSettings>(store, SECTION_FIREWALL).level, c.firewallLevel) << c.name;
        // Loading must not write: a foreign or damaged file stays on the disk as it was found.
        EXPECT_EQ(ReadHostFile(HostSettings()), c.file) << c.name << ": the load changed the file";
    }
}

TEST_F(SettingsFile, MissingFileLoadsNothing) {
    EXPECT_EQ(store_.Load(SETTINGS_PATH), RECORD_RC_OPEN_FAILED);
    EXPECT_EQ(GetRecord<ScanSettings>(store_, SECTION_SCAN).value, 0x20007u);
}

// ---------------------------------------------------------------------------------------------
// Saves that fail or are killed part way.

// A store whose writes fail, or kill the process, from a given write on.
class CWriteFaultStore : public CSettingsStore {
public:
    // None just counts the writes, Fail reports an error at write number at and those after it,
    // and Kill ends the process there. Numbering starts at 0.
    enum class Fault { None, Fail, Kill };
    CWriteFaultStore(Fault fault, int at) : fault_(fault), at_(at) {}

    // Save sends its writes through this virtual call, so the fault strikes inside the real save
    // code. Failed writes are counted too.
    int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) override {
        if (writes_++ >= at_ && fault_ != Fault::None) {
            // SIGKILL cannot be caught, so no destructor or clean-up runs, and the write that
            // triggered it is not carried out.
            if (fault_ == Fault::Kill) ::kill(::getpid(), SIGKILL);
            *count = 0;
            return ZEP_RC_IO_FAILURE;
        }
        return CSettingsStore::WriteAt(offset, buffer, length, count);
    }
    int Writes() const { return writes_; }

private:
    Fault fault_;
    int at_;
    int writes_ = 0;
};

// Counts the WriteAt calls of a whole save. It uses variant 1, like the saves broken by the tests
// below, because their loops reach the last write only if both make the same number.
int WritesOfASave() {
    CWriteFaultStore counter(CWriteFaultStore::Fault::None, 0);
    counter.ResetAll(u"\\P");
    store_test::FillVariant(counter, 1);
    EXPECT_EQ(counter.Save(u"\\count.dat"), 0);
    DeleteFileW(u"\\count.dat");
    return counter.Writes();
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFileAndIsReported) {
    store_test::FillVariant(store_, 0);
    ASSERT_EQ(store_.Save(SETTINGS_PATH), 0);
    const Bytes old = ReadHostFile(HostSettings());
    const int writes = WritesOfASave();
    // If Save no longer went through WriteAt, the loop below would have nothing to do and the test
    // would pass without checking anything.
    ASSERT_GT(writes, 10);
    for (int at = 0; at < writes; ++at) {
        CWriteFaultStore failing(CWriteFaultStore::Fault::Fail, at);
        failing.ResetAll(u"\\P");
        store_test::FillVariant(failing, 1);
        // WriteAt gives ZEP_RC_IO_FAILURE and a count of 0, but what Save must return is
        // ZEP_RC_SHORT_WRITE, whichever write failed.
        EXPECT_EQ(failing.Save(SETTINGS_PATH), ZEP_RC_SHORT_WRITE) << "write " << at;
        EXPECT_EQ(ReadHostFile(HostSettings()), old) << "write " << at;
        EXPECT_EQ(GetFileAttributesW(u"\\settings.dat.tmp"), INVALID_FILE_ATTRIBUTES) << "write " << at;
    }
}

TEST_F(SettingsFile, SaveThatCannotCreateOrReplaceKeepsTheOldFile) {
    ASSERT_EQ(store_.Save(SETTINGS_PATH), 0);
    const Bytes old = ReadHostFile(HostSettings());
    store_test::FillVariant(store_, 1);
    // A folder with the temporary file's name keeps Save from creating that file, so it has to
    // stop before touching settings.dat.
    ASSERT_TRUE(CreateDirectoryW(u"\\settings.dat.tmp", nullptr));
    EXPECT_NE(store_.Save(SETTINGS_PATH), 0);
    EXPECT_EQ(ReadHostFile(HostSettings()), old);
    ASSERT_TRUE(RemoveDirectoryW(u"\\settings.dat.tmp"));

    // A folder where the file should be: the temporary file cannot take its place.
    ASSERT_TRUE(CreateDirectoryW(u"\\other.dat", nullptr));
    // With something inside, the folder cannot be removed as an empty one to make room for the
    // file either.
    ASSERT_TRUE(CreateDirectoryW(u"\\other.dat\\inside", nullptr));
    EXPECT_EQ(store_.Save(u"\\other.dat"), SETTINGS_RC_REPLACE_FAILED);
    EXPECT_EQ(GetFileAttributesW(u"\\other.dat.tmp"), INVALID_FILE_ATTRIBUTES);
}

// Accepts both files, since a kill may land before or after the replacement. The size in the
// message helps to tell a file cut short from other damage.
void ExpectOneOf(const Bytes& actual, const Bytes& a, const Bytes& b, const std::string& what) {
    EXPECT_TRUE(actual == a || actual == b) << what << ": settings.dat is neither the old nor the new file ("
                                            << actual.size() << " bytes)";
}

// Saves a variant undisturbed and returns its bytes for comparison. path and host must name the
// same file, once as the device sees it and once as the host does.
Bytes VariantFile(int variant, const WCHAR* path, const std::string& host) {
    CSettingsStore store;
    store.ResetAll(u"\\P");
    store_test::FillVariant(store, variant);
    EXPECT_EQ(store.Save(path), 0);
    return ReadHostFile(host);
}

TEST_F(SettingsFile, ProcessKilledAtEveryWriteOfASaveLeavesAWholeFile) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's device
    const Bytes old = VariantFile(0, SETTINGS_PATH, HostSettings());
    const Bytes next = VariantFile(1, u"\\next.dat", device_.Host("next.dat"));
    const int writes = WritesOfASave();
    // The rounds stop a save at its first write, its second and so on to the last. A later round
    // starts with whatever temporary file the killed one left and must still get as far as its own
    // write. A child that finishes exits with 0, which fails the check.
    for (int at = 0; at < writes; ++at) {
        EXPECT_EXIT(
            {
                CWriteFaultStore dying(CWriteFaultStore::Fault::Kill, at);
                dying.ResetAll(u"\\P");
                store_test::FillVariant(dying, 1);
                dying.Save(SETTINGS_PATH);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        ExpectOneOf(ReadHostFile(HostSettings()), old, next, "killed at write " + std::to_string(at));
        CSettingsStore loaded;
        loaded.ResetAll(u"\\P");
        EXPECT_EQ(loaded.Load(SETTINGS_PATH), 0);
    }
}

// Kills a helper process from outside, so the end can also fall between writes or during the
// replacement, which a fault tied to WriteAt does not reach.
TEST_F(SettingsFile, ChildKilledWhileSavingLeavesOldOrNewFileWhole) {
    const Bytes a = VariantFile(0, u"\\a.dat", device_.Host("a.dat"));
    const Bytes b = VariantFile(1, u"\\b.dat", device_.Host("b.dat"));
    // The file starts as variant 0 and is not put back between rounds, so a round goes on from
    // what the kill before it left.
    WriteHostFile(HostSettings(), a);
    const std::string helper = zep::testing::BinaryDir() + "/store_save_child";
    // The fixed seed gives the same row of delays on each run, though where in a save the kill
    // lands still depends on timing.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        // Let it run for a varying share of a save, so the kill lands at varying points.
        ASSERT_TRUE(zep::testing::KillWhileBusy(helper, device_.Root(), random() % 3000)) << "round " << round;
        ExpectOneOf(ReadHostFile(HostSettings()), a, b, "round " + std::to_string(round));
    }
}

}  // namespace
