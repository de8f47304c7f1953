/*
 * Checks how SIS installation packages are unpacked and scanned, from the first record to a cure
 * written back into the package. Most tests describe a package as a spec, turn it into bytes, scan
 * them as a file on the test device and then compare the reported events, the result and what is
 * left on disk. The script object gathers events and supplies answers, so tests that scan in a
 * loop reset it before each case. The last two tests use the handler without the scanner, in the
 * order Open, Bind, Next, DeleteLastChild.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "container_scan_fixture.h"
#include "exe_writer.h"
#include "sis_handler.h"
#include "sis_writer.h"

namespace {

// A member is named after the package plus whatever follows the last backslash of its stored path,
// so this one is reported as \pkg.sis\demo.app.
const std::string kApp = "!:\\system\\apps\\demo\\demo.app";

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// A package with its embedded files far enough in that a signature in a plain-stored file is
// found only in the member, not in the package itself.
SisPackage Package(SisPackageSpec spec) {
    // The spec is taken by value, so the padding stays out of the caller's copy. Tests that call
    // BuildSis directly get a package without it.
    spec.dataPadding = 2048;
    return BuildSis(spec);
}

class SisHandlerTest : public ContainerScanTest {};

// The infected file is the last member in every case, so the list of started objects covers the
// complete walk whether or not a detection stops it.
TEST_F(SisHandlerTest, PackagesOfEveryKindAreWalkedAndTheirInfectedFileFound) {
    struct Case {
        const char* what;
        SisPackageSpec spec;
        std::vector<std::u16string> members;  // after the package itself
        std::u16string detected;
    };
    SisPackageSpec release5;
    release5.records = {SisFile(kApp, InfectedBody())};
    SisPackageSpec release6 = release5;
    release6.release = 6;
    SisPackageSpec languages;
    languages.release = 6;
    languages.languages = 3;
    // One record with three bodies gives three members, one per language, and all three carry the
    // same name. The infection sits in the third, so stopping after the first language would miss
    // it.
    languages.records = {SisMultiLanguageFile("!:\\system\\apps\\demo\\demo.rsc",
                                              {CleanBody('e'), CleanBody('f'), InfectedBody()})};
    SisPackageSpec options;
    options.languages = 2;
    // The options record yields no member of its own. The two expected members are the two
    // language copies of the file that follows it.
    options.records = {SisOptions(3), SisMultiLanguageFile(kApp, {CleanBody(), InfectedBody()})};
    SisPackageSpec conditions;
    // Conditions are not evaluated: the files of all three branches are expected as members, since
    // an infection may sit in a branch that a given phone would not install.
    conditions.records = {SisIf(Text("\x01\x00\x00\x00\x05\x00\x00\x00")), SisFile("!:\\sys\\a.dll", CleanBody()),
                          SisElseIf(Text("\x02\x00\x00\x00")), SisFile("!:\\sys\\b.dll", CleanBody()),
                          SisElse(), SisFile("!:\\sys\\c.dll", InfectedBody()), SisEndIf()};
    SisPackageSpec plainOption = release5;
    plainOption.notCompressed = true;
    // Option bit 3 clear, yet the file is stored plain: it is copied, not lost to a failed inflate.
    SisPackageSpec plainFile = release5;
    plainFile.records = {SisFile("!:\\sys\\first.dll", CleanBody(), SisCompression::Zlib),
                         SisFile(kApp, InfectedBody(), SisCompression::Plain)};
    // Narrow names when the Unicode option is clear.
    SisPackageSpec narrow = release5;
    narrow.unicode = false;
    // The hex escape ends at the dot because a dot is no hex digit. A name whose next character
    // were a to f or a digit would be swallowed into the escape. The single byte E9 must come out
    // as U+00E9.
    narrow.records = {SisFile("!:\\system\\apps\\demo\\caf\xe9.app", InfectedBody())};

    const Case cases[] = {
        {"release 5", release5, {u"\\pkg.sis\\demo.app"}, u"\\pkg.sis\\demo.app"},
        {"release 6", release6, {u"\\pkg.sis\\demo.app"}, u"\\pkg.sis\\demo.app"},
        {"three languages", languages, {u"\\pkg.sis\\demo.rsc", u"\\pkg.sis\\demo.rsc", u"\\pkg.sis\\demo.rsc"},
         u"\\pkg.sis\\demo.rsc"},
        {"options record first", options, {u"\\pkg.sis\\demo.app", u"\\pkg.sis\\demo.app"}, u"\\pkg.sis\\demo.app"},
        {"if, else-if, else, end-if", conditions, {u"\\pkg.sis\\a.dll", u"\\pkg.sis\\b.dll", u"\\pkg.sis\\c.dll"},
         u"\\pkg.sis\\c.dll"},
        {"not compressed", plainOption, {u"\\pkg.sis\\demo.app"}, u"\\pkg.sis\\demo.app"},
        {"a plain file in a compressed package", plainFile, {u"\\pkg.sis\\first.dll", u"\\pkg.sis\\demo.app"},
         u"\\pkg.sis\\demo.app"},
        {"narrow names", narrow, {u"\\pkg.sis\\caf\u00e9.app"}, u"\\pkg.sis\\caf\u00e9.app"},
    };
    for (const Case& c : cases) {
        script.Reset();
        const CScanObject scan = ScanFile("pkg.sis", Package(c.spec).bytes);
        // The package is itself a scanned object and is reported before its members, so it heads
        // the expected list.
        std::vector<std::u16string> expected{u"\\pkg.sis"};
        expected.insert(expected.end(), c.members.begin(), c.members.end());
        EXPECT_EQ(StartedNames(), expected) << c.what;
        EXPECT_EQ(scan.result, ZEP_S_R_DETECTED) << c.what;
        EXPECT_EQ(DetectedName(), c.detected) << c.what;
        EXPECT_EQ(Narrow(scan.verdict), "Test.SisPayload") << c.what;
        EXPECT_EQ(scan.depth, 0) << c.what;
        // Holds after a detection too: extracted members must be removed even when the scan has
        // found what it was looking for.
        EXPECT_TRUE(ExtractionFolderEmpty()) << c.what;
    }
}

TEST_F(SisHandlerTest, MembersAreWhatThePackageHolds) {
    // An empty file yields an empty member; sizes of the others are their plain sizes.
    SisPackageSpec spec;
    spec.release = 6;
    spec.records = {SisFile("!:\\sys\\empty.txt", {}), SisFile("!:\\sys\\big.bin", std::vector<std::uint8_t>(50000, 'z')),
                    SisFile("!:\\sys\\plain.bin", CleanBody(), SisCompression::Plain)};
    const CScanObject scan = ScanFile("pkg.sis", Package(spec).bytes);
    // For an object start, par carries the object's size in bytes. The compressed 50000-byte file
    // must therefore show its inflated size, not the length stored in the package.
    std::vector<std::pair<std::u16string, int>> started;
    for (const auto& e : script.events)
        if (e.ev == EVENT_OBJECT_START) started.emplace_back(e.name, e.par);
    // The package is built a second time just for its size, which relies on the same spec giving
    // the same length again.
    EXPECT_EQ(started, (std::vector<std::pair<std::u16string, int>>{
                           {u"\\pkg.sis", static_cast<int>(Package(spec).bytes.size())},
                           {u"\\pkg.sis\\empty.txt", 0},
                           {u"\\pkg.sis\\big.bin", 50000},
                           {u"\\pkg.sis\\plain.bin", 300}}));
    EXPECT_EQ(scan.result, ZEP_S_R_CLEAN);
    EXPECT_TRUE(ExtractionFolderEmpty());
}

TEST_F(SisHandlerTest, AMemberInflatesFromNoMoreThan64KBOfItsData) {
    // 100 MB of zeros take about 100 KB compressed; only the first 64 KB (and the piece that
    // crossed the limit) are inflated, so a member stays near 70 MB at most.
    SisPackageSpec spec;
    spec.records = {SisFile("!:\\sys\\zeros.bin", std::vector<std::uint8_t>(100u << 20, 0)),
                    SisFile(kApp, InfectedBody())};
    const SisPackage package = Package(spec);
    // Guards the test itself: if the compressed data fitted within the limit, the file would
    // inflate completely and the bounds below would say nothing about the cut.
    ASSERT_GT(package.copies[0].dataLength, SIS_INFLATE_INPUT_LIMIT + 4096);
    const CScanObject scan = ScanFile("pkg.sis", package.bytes);
    // Points into script.events, so it stays valid only while no further event is recorded. No
    // scan may be started before the last use of it.
    const ReportedEvent* zeros = nullptr;
    for (const auto& e : script.events)
        if (e.ev == EVENT_OBJECT_START && e.name == u"\\pkg.sis\\zeros.bin") zeros = &e;
    ASSERT_NE(zeros, nullptr);
    RecordProperty("member_bytes", zeros->par);
    // Zeros compress at roughly a thousand to one, so 64 KB of input gives about 64 MB. The lower
    // bound shows that the member was not dropped, and the upper one that it was cut well short of
    // its full 100 MB.
    EXPECT_GT(zeros->par, 60 << 20);
    EXPECT_LT(zeros->par, 72 << 20);
    EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);  // the walk goes on after it
    EXPECT_TRUE(ExtractionFolderEmpty());
}

// In each case the infected file lies behind the point where the walk has to end. A clean result
// together with the exact member count shows that it was never reached.
TEST_F(SisHandlerTest, WalksEndWhereThePackageSaysAndMoveOnlyForward) {
    struct Case {
        const char* what;
        SisPackageSpec spec;
        std::size_t members;
    };
    const std::vector<std::uint8_t> infected = InfectedBody();
    SisPackageSpec noSeparator;
    // The record without a backslash yields no member either, so a.dll is the only one.
    noSeparator.records = {SisFile("!:\\sys\\a.dll", CleanBody()), SisFile("nofolder.dll", CleanBody()),
                           SisFile(kApp, infected)};
    SisPackageSpec counted;
    // The count covers records of any kind, not just files: here the options record is the first
    // and a.dll the second.
    counted.fileCount = 2;  // the third record lies beyond the package's count
    counted.records = {SisOptions(1), SisFile("!:\\sys\\a.dll", CleanBody()), SisFile(kApp, infected)};
    SisPackageSpec countedFirst;
    countedFirst.fileCount = 1;  // the options record is all the package counts
    countedFirst.records = {SisOptions(1), SisFile(kApp, infected)};
    SisPackageSpec unknown;
    unknown.records = {SisFile("!:\\sys\\a.dll", CleanBody()), SisRaw({9, 0, 0, 0}), SisFile(kApp, infected)};
    // An expression length that in 32 bits would take the walk back onto the first record.
    SisPackageSpec backwards;
    SisRecordSpec wrap = SisIf({});
    // The value is 0xFFFFFFD4. Adding 8 gives 0xFFFFFFDC, which in 32 bits is -36, a step back
    // over the 28 + 8 bytes of the first record.
    wrap.countWord = 0xFFFFFFF8u - (28 + 8);  // 8 + m + the first record's size wraps to 0
    // Set far above the three records present, so that the count cannot be what ends the walk. A
    // walk thrown back would start a.dll again and again and exceed the one expected member.
    backwards.fileCount = 50;
    backwards.records = {SisFile("!:\\sys\\a.dll", CleanBody()), wrap, SisFile(kApp, infected)};
    // So many options that their size wraps 32 bits to nothing.
    SisPackageSpec standing;
    SisRecordSpec options = SisOptions(0);
    // Eight times 0x20000000 is exactly 2^32. The 3 taken off leaves room for 24 further bytes, so
    // the 32-bit sum comes to 0 and the next record would appear to start where this one does.
    options.countWord = 0x20000000u - 3;
    standing.fileCount = 50;
    standing.records = {options, SisFile(kApp, infected)};

    const Case cases[] = {
        {"a destination name without \\ ends the walk", noSeparator, 1},
        {"the header's count ends the walk", counted, 1},
        {"the count ends the walk before the first file", countedFirst, 0},
        {"an unknown record ends the walk", unknown, 1},
        {"a skip that wraps ends the walk", backwards, 1},
        {"a skip that wraps to nothing ends the walk", standing, 0},
    };
    for (const Case& c : cases) {
        script.Reset();
        const CScanObject scan = ScanFile("pkg.sis", Package(c.spec).bytes);
        // The 1 stands for the package itself, which is started even when no member follows.
        EXPECT_EQ(StartedNames().size(), 1 + c.members) << c.what;
        EXPECT_EQ(scan.result, ZEP_S_R_CLEAN) << c.what;
        EXPECT_TRUE(ExtractionFolderEmpty()) << c.what;
    }
}

TEST_F(SisHandlerTest, DamagedFilesEndTheWalkAndLeaveNothingBehind) {
    SisPackageSpec spec;
    // The infected file comes last. The first two cases must end before it, and the third cuts its
    // stream so short that the signature no longer turns up in what was inflated.
    spec.records = {SisFile("!:\\sys\\a.dll", CleanBody()), SisFile("!:\\sys\\b.dll", CleanBody()),
                    SisFile(kApp, InfectedBody())};
    const SisPackage good = Package(spec);
    struct Case {
        const char* what;
        // An index into the package's copies, which follow the order of the records: 1 is b.dll
        // and 2 is demo.app.
        std::size_t copy;         // whose fields are broken
        std::uint32_t offset;     // new data offset (0: keep)
        std::uint32_t length;     // new length (0: keep)
        std::size_t members;
    } cases[] = {
        {"data beyond the end: the package is damaged", 1, 0, 0x7FFFFFFF, 1},
        {"data in the header area: no member", 1, 4, 0, 1},
        {"a stream that breaks off: what was inflated", 2, 0, 20, 3},
    };
    for (const Case& c : cases) {
        script.Reset();
        // Each case starts from the intact bytes again, so exactly one field is broken at a time.
        std::vector<std::uint8_t> bytes = good.bytes;
        const SisCopyLayout& copy = good.copies[c.copy];
        // Stores a 32-bit value low byte first, as the package does: 0x7FFFFFFF becomes FF FF FF
        // 7F.
        auto put = [&](std::uint32_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        };
        if (c.length != 0) put(copy.lengthField, c.length);
        // For these copies the data offset is the word directly after the length.
        if (c.offset != 0) put(copy.lengthField + 4, c.offset);
        const CScanObject scan = ScanFile("pkg.sis", bytes);
        EXPECT_EQ(StartedNames().size(), 1 + c.members) << c.what;
        EXPECT_EQ(scan.result, ZEP_S_R_CLEAN) << c.what;
        EXPECT_TRUE(ExtractionFolderEmpty()) << c.what;
    }
}

TEST_F(SisHandlerTest, LongNamesAreCutAndTheWalkGoesOn) {
    SisPackageSpec spec;
    const std::string longName = "!:\\sys\\" + std::string(400, 'n') + ".dll";
    spec.records = {SisFile(longName, CleanBody()), SisFile(kApp, InfectedBody())};
    // The long folder name uses up part of the room as well: a backslash, 200 letters and /pkg.sis
    // make 209 characters before the member's own name is added.
    const std::string folder = std::string(200, 'd');
    ASSERT_TRUE(CreateDirectoryW(zep::Utf8ToWide("\\" + folder).c_str(), nullptr));
    const CScanObject scan = ScanFile(folder + "/pkg.sis", Package(spec).bytes);
    const std::vector<std::u16string> names = StartedNames();
    ASSERT_EQ(names.size(), 3u);
    const std::u16string package = zep::Utf8ToWide("\\" + folder + "/pkg.sis");
    // The cut name fills the buffer up to its terminator, and its last three characters are dots
    // that mark the cut.
    EXPECT_EQ(names[1].size(), IO_NAME_CHARS - 1);
    EXPECT_EQ(names[1].substr(0, package.size() + 1), package + u"\\");
    EXPECT_EQ(names[1].substr(names[1].size() - 3), u"...");
    // The next name is built from the package's name again, not from the cut one, so a short name
    // after a long one comes out whole.
    EXPECT_EQ(names[2], package + u"\\demo.app");
    EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
}

// Stored paths may climb with .., start at the root or end in .. itself. They may shape the
// reported name, but not the place a member is extracted to.
TEST_F(SisHandlerTest, StoredNamesNeverBecomePaths) {
    SisPackageSpec spec;
    spec.records = {SisFile("!:\\..\\..\\..\\..\\escaped.txt", CleanBody()), SisFile("\\Windows\\evil.dll", CleanBody()),
                    SisFile("!:\\sys\\..", CleanBody()), SisFile(kApp, InfectedBody())};
    const CScanObject scan = ScanFile("pkg.sis", Package(spec).bytes);
    // The package and all four files: even the record whose last path part is .. still gives a
    // member.
    EXPECT_EQ(StartedNames().size(), 5u);
    EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
    // Nothing was written but the scanner's own folders.
    EXPECT_EQ(DeviceEntries(), (std::vector<std::string>{"Temp", "Temp/zeptemp", "bases.avc", "pkg.sis"}));
    // The device listing cannot show a file written outside the device, so the host folder
    // directly above its root is checked separately.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(device.Root()).parent_path() / "escaped.txt"));
}

// The infected copy stands before the last file in both cases, so the member count also shows that
// a cure does not stop the walk.
TEST_F(SisHandlerTest, CureBlanksTheInfectedFileInsideThePackage) {
    struct Case {
        const char* what;
        SisPackageSpec spec;
        // Counts copies across languages: with two languages, copy 0 is the clean first body of
        // demo.app, copy 1 the infected second one and copy 2 is b.dll.
        std::size_t infectedCopy;
    };
    SisPackageSpec release5;
    release5.records = {SisFile("!:\\sys\\a.dll", CleanBody()), SisFile(kApp, InfectedBody()),
                        SisFile("!:\\sys\\b.dll", CleanBody())};
    SisPackageSpec languages;
    languages.release = 6;
    languages.languages = 2;
    languages.records = {SisMultiLanguageFile(kApp, {CleanBody(), InfectedBody()}),
                         SisFile("!:\\sys\\b.dll", CleanBody(), SisCompression::Plain)};
    const Case cases[] = {{"release 5", release5, 1}, {"second language of release 6", languages, 1}};
    for (const Case& c : cases) {
        script.Reset();
        const SisPackage package = Package(c.spec);
        script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_DELETE);
        const CScanObject scan = ScanFile("pkg.sis", package.bytes);
        EXPECT_EQ(scan.result, ZEP_S_R_CURED) << c.what;
        EXPECT_EQ(scan.infections, 0) << c.what;
        EXPECT_EQ(script.Count(EVENT_OBJECT_CURED), 1) << c.what;
        // The answer to the detection already settles what to do, so no second question may
        // follow.
        EXPECT_EQ(script.Count(EVENT_ASK_ACTION), 0) << c.what;
        EXPECT_EQ(StartedNames().size(), 1 + package.copies.size()) << c.what;  // the walk went on

        // Only the infected file's bytes and its length field changed.
        std::vector<std::uint8_t> expected = package.bytes;
        // The package keeps its size and the data offset field is left alone, so the offsets of
        // all other files stay right. With the length at 0 the blanked file now reads as empty.
        const SisCopyLayout& copy = package.copies[c.infectedCopy];
        std::fill_n(expected.begin() + copy.dataOffset, copy.dataLength, 0);
        std::fill_n(expected.begin() + copy.lengthField, 4, 0);
        EXPECT_EQ(ReadHostFile(device.Host("pkg.sis")), expected) << c.what;

        // The cured package scans clean and still walks all its members.
        script.Reset();
        // The request is made by hand because the file to scan is the one the cure left on the
        // device, whereas ScanFile is handed package bytes.
        CScanObject again = MakeScanRequest();
        zep::WideCopy(again.name, SCAN_NAME_CHARS, u"\\pkg.sis");
        again.flags = SCAN_FLAG_ARCHIVES;
        scanner->scan_file(&again);
        EXPECT_EQ(again.result, ZEP_S_R_CLEAN) << c.what;
        // The blanked file still counts, since a file of length 0 yields an empty member.
        EXPECT_EQ(StartedNames().size(), 1 + package.copies.size()) << c.what;
    }
}

TEST_F(SisHandlerTest, AnExecutableInAPackageIsLookedInto) {
    const std::vector<std::uint8_t> clean = BuildExe(SampleExeSpec({0x1E, 0xFF, 0x2F, 0xE1}));
    SisPackageSpec spec;
    spec.records = {SisFile("!:\\sys\\tool.exe", InfectExe(clean, std::vector<std::uint8_t>(kEntryVirus.begin(), kEntryVirus.end())))};
    const CScanObject scan = ScanFile("pkg.sis", Package(spec).bytes);
    // The executable is opened as a container in turn, and its Entry part appears one level
    // deeper. The detection is reported under that innermost name, while the result reaches the
    // scan of the package.
    EXPECT_EQ(StartedNames(), (std::vector<std::u16string>{u"\\pkg.sis", u"\\pkg.sis\\tool.exe",
                                                           u"\\pkg.sis\\tool.exe\\Entry"}));
    EXPECT_EQ(DetectedName(), u"\\pkg.sis\\tool.exe\\Entry");
    EXPECT_EQ(scan.result, ZEP_S_R_DETECTED);
}

TEST_F(SisHandlerTest, AnEndedWalkStaysEnded) {
    SisPackageSpec spec;
    spec.records = {SisFile(kApp, CleanBody())};
    std::vector<std::uint8_t> bytes = BuildSis(spec).bytes;
    MemoryIoObject object(bytes.data(), static_cast<DWORD>(bytes.size()));
    object.SetName(u"\\pkg.sis");
    ASSERT_TRUE(CreateIfNeeded(u"\\Temp"));
    SisHandler handler;
    ASSERT_TRUE(handler.Open(&object));
    // An empty folder name and one of 261 characters are refused with different codes. Neither
    // refusal spoils the handler, as the valid Bind that follows must still succeed.
    EXPECT_EQ(handler.Bind(&object, u""), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(handler.Bind(&object, std::u16string(261, u'a').c_str()), ZEP_RC_BUFFER_TOO_SMALL);
    ASSERT_EQ(handler.Bind(&object, u"\\Temp"), ZEP_RC_OK);
    IoObject* produced = nullptr;
    ASSERT_EQ(handler.Next(&produced), ZEP_RC_OK);
    // Next hands ownership of the object to the caller, so it is put into a unique_ptr at once.
    std::unique_ptr<IoObject> member(produced);
    EXPECT_EQ(std::u16string(member->Name()), u"\\pkg.sis\\demo.app");
    // The member is let go before DeleteLastChild is called, and both happen before the next
    // member is asked for.
    member.reset();
    handler.DeleteLastChild();
    // The end must be a lasting state, not reported once and then followed by a new start. Next
    // also has to clear the pointer, which until then still holds the address of the member freed
    // above.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(handler.Next(&produced), ZEP_RC_NO_MORE_MEMBERS);
        EXPECT_EQ(produced, nullptr);
    }
}

TEST(SisHandlerOpenTest, AcceptsOnlyPackagesItCanWalk) {
    SisPackageSpec spec;
    spec.records = {SisFile(kApp, CleanBody())};
    const std::vector<std::uint8_t> good = BuildSis(spec).bytes;
    struct Case {
        const char* what;
        std::size_t at;  // a 32-bit field replaced (SIZE_MAX: none)
        // Written low byte first, so it can span two smaller fields: 0x00010000 at 20 puts zeros
        // into bytes 20 and 21, which clears the file count, and a 1 into byte 22.
        std::uint32_t value;
        std::size_t size;  // bytes kept (0: all)
        bool accepted;
    } cases[] = {
        {"release 5", SIZE_MAX, 0, 0, true},
        {"release 6", 4, 0x10003A12, 0, true},
        {"another UID2", 4, 0x10000001, 0, false},
        {"another UID3", 8, 0x10000418, 0, false},
        {"no files", 20, 0x00010000, 0, false},
        {"file table beyond the end", 52, 0x00100000, 0, false},
        {"shorter than a header", SIZE_MAX, 0, 67, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        if (c.at != SIZE_MAX)
            for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        if (c.size != 0) bytes.resize(c.size);
        MemoryIoObject object(bytes.data(), static_cast<DWORD>(bytes.size()));
        SisHandler handler;
        EXPECT_EQ(handler.Open(&object), c.accepted) << c.what;
        // The type does not depend on Open: it is the same for a refused object.
        EXPECT_EQ(handler.GetType(), HANDLER_TYPE_ARCHIVE);
    }
}

}  // namespace
