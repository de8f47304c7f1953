/*
 * Builds ZIP archives with the zip tool, Python's zipfile and hand-made bytes, and checks what the
 * reader makes of them. Tests enter at two levels: Scan runs the scanner and gives a result with
 * detected and scanned names, while Walk<ZipHandler> steps through the reader itself and gives the
 * members' names and bytes and the code the walk ended with. Members are extracted below Temp, so
 * many tests end by checking that nothing is left there. Where several cases build the same a.zip,
 * the work folder is wiped and refilled between them. The last test leaves ZIP aside and exercises
 * the member folder directly.
 */
#include "zip_handler.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <thread>

#include "container_fixture.h"
#include "member_file.h"

namespace {

// Python text of a bytes literal.
std::string Py(const std::string& bytes) {
    // Writing each byte as \xNN means quotes, backslashes and newlines need no escaping, so the
    // text can be pasted into a one-line Python statement: "A'" becomes b'\x41\x27'.
    std::string out = "b'";
    // The loop variable must be unsigned: a negative char would be widened to int and print as
    // ffffff90 instead of 90.
    for (unsigned char c : bytes) {
        // Four characters and the terminating zero.
        char hex[5];
        std::snprintf(hex, sizeof(hex), "\\x%02x", c);
        out += hex;
    }
    return out + "'";
}

class ZipHandlerTest : public ContainerTest {
protected:
    // Lays out the inputs for the zip commands: the infected text at the top and two folders down,
    // a harmless file, and a large one to put in front of it. Call it again after the work folder
    // is wiped, since src goes with it.
    void Sources() {
        WriteWork("src/infected.txt", kInfectedText);
        WriteWork("src/clean.txt", "nothing to see here\n");
        WriteWork("src/big.txt", Patterned(100000));
        WriteWork("src/dir/sub/infected.txt", kInfectedText);
    }
    std::string Infected() const { return Py(kInfectedText); }
};

// The infected text sits in one place per archive, and the scan must report it once, under the
// archive's path followed by the member's name. The cases vary what comes before that member and
// how a reader can learn its position and size.
TEST_F(ZipHandlerTest, FindsTheSignatureInArchivesAsTheToolsWriteThem) {
    struct Case {
        const char* what;
        std::function<void()> make;  // makes a.zip in the work folder
        const char16_t* detected;    // after \work\a.zip\ .
    } cases[] = {
        {"stored (zip -0)", [&] { Run("cd src && zip -0 ../a.zip clean.txt infected.txt"); }, u"infected.txt"},
        {"deflated after a large member (zip -9)", [&] { Run("cd src && zip -9 ../a.zip big.txt infected.txt"); },
         u"infected.txt"},
        {"in folders (zip -r)", [&] { Run("cd src && zip -r ../a.zip clean.txt dir"); }, u"dir/sub/infected.txt"},
        {"self-extracting: a stub before the archive (zip -A)",
         [&] {
             // The 5000 stub bytes put the first local header well past offset 0, so the archive
             // cannot be recognised by its first bytes. zip -A then corrects the stored offsets to
             // count from the start of the whole file.
             Run("cd src && zip -9 ../plain.zip clean.txt infected.txt");
             WriteWork("a.zip", std::string(5000, '\x90') + ReadWork("plain.zip"));
             Run("zip -A a.zip");
         },
         u"infected.txt"},
        {"archive comment", [&] {
             // The member itself is harmless here. The text is found because the reader hands the
             // archive's comment out as an object of its own, named "archive comment".
             Python("with zipfile.ZipFile('a.zip','w') as z:\n z.writestr('clean.txt', 'x' * 40)\n z.comment = " +
                    Infected() + "\n");
         }, u"archive comment"},
        {"file comment", [&] {
             // A file's comment is likewise an object of its own, named after the file with
             // ".comment" added.
             Python("with zipfile.ZipFile('a.zip','w') as z:\n i = zipfile.ZipInfo('clean.txt')\n i.comment = " +
                    Infected() + "\n z.writestr(i, 'x' * 40)\n");
         }, u"clean.txt.comment"},
        {"empty members and a folder first", [&] {
             // Entries without content must not end the walk. The deflated empty member still has
             // a few compressed bytes, so a size of zero after unpacking does not mean zero bytes
             // to step over.
             Python("with zipfile.ZipFile('a.zip','w') as z:\n"
                    " z.writestr('empty1', '')\n"
                    " z.writestr('empty2', '', compress_type=zipfile.ZIP_DEFLATED)\n"
                    " z.writestr('folder/', '')\n"
                    " z.writestr('infected.txt', " + Infected() + ", compress_type=zipfile.ZIP_DEFLATED)\n");
         }, u"infected.txt"},
        {"a member name of 300 characters first", [&] {
             // The 300 characters do not fit in a display name. However much of the name is kept,
             // its full length has to be stepped over, or infected.txt would be looked for at the
             // wrong place.
             Python("with zipfile.ZipFile('a.zip','w', zipfile.ZIP_DEFLATED) as z:\n"
                    " z.writestr('n' * 300, 'x' * 100)\n"
                    " z.writestr('infected.txt', " + Infected() + ")\n");
         }, u"infected.txt"},
        {"streamed with data descriptors", [&] {
             // Pipe offers no seek or tell, so zipfile cannot go back to fill in a local header.
             // It writes zero for the sizes and the CRC there and puts the real values in a
             // descriptor after the data.
             Python("class Pipe(io.RawIOBase):\n"
                    " def __init__(s, f): s.f = f\n"
                    " def writable(s): return True\n"
                    " def write(s, b): return s.f.write(b)\n"
                    "with open('a.zip', 'wb') as f:\n"
                    " with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "  z.writestr('clean.txt', 'y' * 5000)\n"
                    "  with z.open('infected.txt', 'w') as m: m.write(" + Infected() + ")\n");
         }, u"infected.txt"},
        {"streamed, the central directory cut off: a walk of local headers", [&] {
             // PK 01 02 starts a central directory entry, so cutting at the first one leaves local
             // headers, data and descriptors. The sizes are then in neither a directory nor the
             // local headers, which makes this harder than the case before.
             Python("class Pipe(io.RawIOBase):\n"
                    " def __init__(s, f): s.f = f\n"
                    " def writable(s): return True\n"
                    " def write(s, b): return s.f.write(b)\n"
                    "f = io.BytesIO()\n"
                    "with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    " with z.open('infected.txt', 'w') as m: m.write(" + Infected() + ")\n"
                    " with z.open('clean.txt', 'w') as m: m.write(b'y' * 5000)\n"
                    "data = f.getvalue()\n"
                    "open('a.zip', 'wb').write(data[:data.find(b'PK\\x01\\x02')])\n");
         }, u"infected.txt"},
        {"nested: a ZIP in a ZIP, with the same member names", [&] {
             // clean.txt exists at both levels, so the files extracted for the inner archive must
             // not collide with those of the outer one. Each level adds a backslash and a name to
             // the detected path.
             Python("inner = io.BytesIO()\n"
                    "with zipfile.ZipFile(inner, 'w') as z:\n"
                    " z.writestr('clean.txt', 'inner clean')\n"
                    " z.writestr('infected.txt', " + Infected() + ")\n"
                    "with zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    " z.writestr('clean.txt', 'outer clean')\n"
                    " z.writestr('inner.zip', inner.getvalue())\n");
         }, u"inner.zip\\infected.txt"},
    };
    for (const Case& c : cases) {
        // zip adds to an archive that already exists, so an a.zip left from the case before would
        // bring its members into this one.
        std::filesystem::remove_all(Work(""));
        Sources();
        c.make();
        const ScanOutcome outcome = Scan("a.zip");
        EXPECT_EQ(outcome.result, ZEP_S_R_DETECTED) << c.what;
        // Must stop the test on failure, as the next line reads element 0. In the stored cases the
        // infected text also stands unpacked in a.zip itself, and still the member alone may be
        // reported.
        ASSERT_EQ(outcome.detected.size(), 1u) << c.what;
        EXPECT_EQ(outcome.detected[0], u"\\work\\a.zip\\" + std::u16string(c.detected)) << c.what;
        EXPECT_TRUE(LeftIn("Temp").empty()) << c.what << ": " << LeftIn("Temp").size() << " left";
    }
}

// The member is stored, so the infected text can be read in the raw bytes of a.zip. The result is
// clean all the same, and the list of scanned names shows that no member was opened.
TEST_F(ZipHandlerTest, WithoutTheArchivesOptionOnlyTheTopObjectIsMatched) {
    Sources();
    Run("cd src && zip -0 ../a.zip infected.txt");
    const ScanOutcome outcome = Scan("a.zip", 0);
    EXPECT_EQ(outcome.result, ZEP_S_R_CLEAN);
    EXPECT_EQ(outcome.scanned, std::vector<std::u16string>{u"\\work\\a.zip"});
}

// The cases come in pairs that differ in member order. An infected member in front of the
// unreadable one is detected; behind it, it is not reached and the scan result is clean. The
// reader does not skip an entry it cannot unpack and go on.
TEST_F(ZipHandlerTest, AMemberItCannotReadEndsTheWalk) {
    struct Case {
        const char* what;
        std::function<void()> make;
        int expected;  // scan result
    } cases[] = {
        {"encrypted (zip -P) before the infected member",
         [&] { Run("cd src && zip -P secret ../a.zip clean.txt && zip ../a.zip infected.txt"); }, ZEP_S_R_CLEAN},
        {"encrypted after it", [&] { Run("cd src && zip ../a.zip infected.txt && zip -P secret ../a.zip clean.txt"); },
         ZEP_S_R_DETECTED},
        {"bzip2 before the infected member", [&] {
             Python("with zipfile.ZipFile('a.zip','w') as z:\n"
                    " z.writestr('clean.txt', 'x' * 300, compress_type=zipfile.ZIP_BZIP2)\n"
                    " z.writestr('infected.txt', " + Infected() + ")\n");
         }, ZEP_S_R_CLEAN},
        {"bzip2 after it", [&] {
             Python("with zipfile.ZipFile('a.zip','w') as z:\n"
                    " z.writestr('infected.txt', " + Infected() + ")\n"
                    " z.writestr('clean.txt', 'x' * 300, compress_type=zipfile.ZIP_BZIP2)\n");
         }, ZEP_S_R_DETECTED},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Work(""));
        Sources();
        c.make();
        EXPECT_EQ(Scan("a.zip").result, c.expected) << c.what;
        EXPECT_TRUE(LeftIn("Temp").empty()) << c.what;
    }
    // Walked by hand, the walk stops at the member with the code for what cannot be read.
    std::filesystem::remove_all(Work(""));
    Sources();
    Run("cd src && zip -P secret ../a.zip clean.txt && zip ../a.zip infected.txt");
    // A scan gives just a verdict, so the reader is walked directly to see the code it stops with.
    const WalkOutcome walked = Walk<ZipHandler>("a.zip");
    EXPECT_TRUE(walked.members.empty());
    // ZEP_RC_END_OF_OBJECT would say that the archive had been gone through to its end; this code
    // tells the two apart.
    EXPECT_EQ(walked.last, ZEP_RC_BAD_RECORD);
}

// A member file that cannot be written whole (file size limit, as on a full disk) must not be
// scanned as if it were the member: an infected tail would pass for clean.
TEST_F(ZipHandlerTest, AMemberThatCannotBeWrittenWholeIsNotHandedOut) {
    // Lies between the two member lengths used below, 5000 and 20000.
    constexpr rlim_t kLimit = 8192;
    struct Case {
        const char* what;
        const char* method;
        std::size_t length;
        int last;        // what the walk ends with
        // 0 also covers after.txt: the walk ends at the failed write and does not go on to the
        // next member. 2 stands for member.bin and after.txt.
        std::size_t handedOut;
    } cases[] = {
        {"stored, above the limit", "zipfile.ZIP_STORED", 20000, ZEP_RC_SHORT_WRITE, 0},
        {"deflated, above the limit", "zipfile.ZIP_DEFLATED", 20000, ZEP_RC_SHORT_WRITE, 0},
        {"stored, below the limit", "zipfile.ZIP_STORED", 5000, ZEP_RC_END_OF_OBJECT, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Work(""));
        // The infected text takes the last bytes of the given length. With 20000 bytes it lies
        // wholly beyond the 8192 that can be written, so a cut file would not contain it.
        WriteWork("member.bin", Patterned(c.length - kInfectedText.size()) + kInfectedText);
        Python("with zipfile.ZipFile('a.zip','w') as z:\n"
               " z.write('member.bin', 'member.bin', compress_type=" + std::string(c.method) + ")\n"
               " z.writestr('after.txt', 'after')\n");
        // The limit comes after the archive is built: child processes inherit it, and writing the
        // stored a.zip of more than 20000 bytes would itself fail.
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error that the reader can report.
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Lowering the soft limit alone lets an ordinary process raise it again; a lowered hard
        // limit could not be undone.
        limited.rlim_cur = kLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const WalkOutcome walked = Walk<ZipHandler>("a.zip");
        // Restored before the checks, because a failing ASSERT returns from the test and would
        // leave the limit on for later ones. The limit goes first and the signal second, so the
        // process is not exposed to SIGXFSZ in between.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);

        EXPECT_EQ(walked.last, c.last);
        ASSERT_EQ(walked.members.size(), c.handedOut);
        if (c.handedOut > 0) {
            EXPECT_EQ(walked.members[0].bytes.size(), c.length);
        }
        EXPECT_TRUE(LeftIn("Temp").empty()) << LeftIn("Temp").size() << " left";
    }
}

TEST_F(ZipHandlerTest, MembersComeInOrderWithCommentsAndTheirBytes) {
    const std::string big = Patterned(200000);
    WriteWork("big.bin", big);
    Python("with zipfile.ZipFile('t.zip','w') as z:\n"
           " z.writestr('empty', '')\n"
           " i = zipfile.ZipInfo('a.txt')\n"
           " i.comment = b'note'\n"
           " z.writestr(i, 'alpha')\n"
           " z.writestr('dir/', '')\n"
           " z.write('big.bin', 'dir/b.bin', compress_type=zipfile.ZIP_DEFLATED)\n"
           " z.writestr('last', 'omega', compress_type=zipfile.ZIP_DEFLATED)\n"
           " z.comment = b'top'\n");
    const WalkOutcome walked = Walk<ZipHandler>("t.zip");
    ASSERT_TRUE(walked.accepted);
    EXPECT_EQ(walked.last, ZEP_RC_END_OF_OBJECT);
    // The archive's comment comes first, and a file's comment comes just before the file. The
    // empty file is handed out with no bytes, but the folder entry dir/ is not, so seven things
    // written plus two comments do not map one to one onto this list.
    const std::vector<std::pair<std::u16string, std::string>> expected = {
        {u"archive comment", "top"}, {u"empty", ""},       {u"a.txt.comment", "note"},
        {u"a.txt", "alpha"},         {u"dir/b.bin", big},  {u"last", "omega"}};
    ASSERT_EQ(walked.members.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(walked.members[i].name, u"\\work\\t.zip\\" + expected[i].first) << i;
        // Compared inside EXPECT_TRUE so that a mismatch prints the name and size, not 200000
        // bytes.
        EXPECT_TRUE(walked.members[i].bytes == expected[i].second)
            << Narrow(expected[i].first) << ": " << walked.members[i].bytes.size() << " bytes";
    }
    EXPECT_TRUE(LeftIn("Temp").empty());
}

// Tests Open's answer alone. The two bytes after a local header's signature are the version needed
// to extract, low byte first: 0x14 is 20 and is accepted, 0x2D is 45 and is refused.
TEST_F(ZipHandlerTest, AcceptsOnlyWhatHoldsAnArchive) {
    struct Case {
        const char* what;
        // The literals below are given with their lengths because they hold zero bytes, at which a
        // plain C string would end.
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"22 bytes: an empty archive's end record alone", std::string("PK\x05\x06", 4) + std::string(18, '\0'), false},
        {"text", std::string(1000, 't'), false},
        {"a local header of version 20", std::string("PK\x03\x04\x14\0\0\0\0\0", 10) + std::string(40, '\0'), true},
        {"a local header of version 45", std::string("PK\x03\x04\x2D\0\0\0\0\0", 10) + std::string(40, '\0'), false},
        {"an end record pointing at offset 0",
         std::string(40, 'x') + std::string("PK\x05\x06", 4) + std::string(18, '\0'), false},
    };
    for (const Case& c : cases) {
        WriteWork("x.bin", c.bytes);
        EXPECT_EQ(Walk<ZipHandler>("x.bin").accepted, c.accepted) << c.what;
    }
}

TEST_F(ZipHandlerTest, StoredNamesNeverBecomePaths) {
    // Backslashes are unescaped twice, by C++ and by Python, so four here are one in the stored
    // name. The names try upward steps with both separators, absolute paths and a drive letter,
    // and the last two are equal.
    Python("names = ['../../escape1.txt', '/abs/escape2.txt', '..\\\\..\\\\escape3.txt', 'C:\\\\escape4.txt',\n"
           "         'a/../../../escape5.txt', '\\\\Windows\\\\escape6.txt', 'same.txt', 'same.txt']\n"
           "with zipfile.ZipFile('evil.zip','w') as z:\n"
           " for n in names: z.writestr(n, " + Py(kInfectedText) + ")\n");
    // The work folder's sibling and the device's own folders must stay as they are.
    std::filesystem::create_directories(device.Host("Windows"));
    int checks = 0;
    // Checking during the walk as well as after it also catches a file that is written elsewhere
    // and deleted again before the walk ends.
    const WalkOutcome walked = Walk<ZipHandler>("evil.zip", [&] {
        ExpectNoFileNamed("escape");
        ++checks;
    });
    // One check per stored name, the two equal ones included; without this count, a callback that
    // did not run would go unnoticed.
    EXPECT_EQ(checks, 8);
    ASSERT_EQ(walked.members.size(), 8u);
    // The display name keeps the stored name as it is, since it serves as text and not as a path.
    // A stored leading backslash therefore gives two in a row in member 5.
    EXPECT_EQ(walked.members[0].name, u"\\work\\evil.zip\\../../escape1.txt");
    EXPECT_EQ(walked.members[5].name, u"\\work\\evil.zip\\\\Windows\\escape6.txt");
    // This covers the two members called same.txt as well: neither loses its bytes to the other.
    for (const WalkedMember& member : walked.members) EXPECT_EQ(member.bytes, kInfectedText);
    ExpectNoFileNamed("escape");
    EXPECT_TRUE(LeftIn("Temp").empty());
}

TEST_F(ZipHandlerTest, ALongMemberNameIsCutNotRefused) {
    Python("with zipfile.ZipFile('long.zip','w') as z:\n"
           " z.writestr('n' * 300, 'first')\n"
           " z.writestr('second.txt', 'second')\n");
    const WalkOutcome walked = Walk<ZipHandler>("long.zip");
    ASSERT_EQ(walked.members.size(), 2u);
    const std::u16string& cut = walked.members[0].name;
    // One place of IO_NAME_CHARS is left for the terminating zero. The full name would take 15 +
    // 300 = 315 characters.
    EXPECT_EQ(cut.size(), IO_NAME_CHARS - 1);
    EXPECT_EQ(cut.substr(0, 16), u"\\work\\long.zip\\n");
    // The dots take the last three places of the cut name, so they count towards the limit.
    EXPECT_EQ(cut.substr(cut.size() - 3), u"...");
    EXPECT_EQ(walked.members[0].bytes, "first");
    EXPECT_EQ(walked.members[1].name, u"\\work\\long.zip\\second.txt");
}

// Each round of the script wraps the data in one more archive. With 5 levels, deep.zip holds
// level3.zip, and so on down to level0.zip with infected.txt. The limit lies somewhere from 5 to
// 39 levels; the test does not fix its value.
TEST_F(ZipHandlerTest, ArchivesInsideArchivesStopAtTheDepthLimit) {
    struct Case {
        int levels;
        int expected;
    } cases[] = {{5, ZEP_S_R_DETECTED}, {40, ZEP_S_R_CLEAN}};
    for (const Case& c : cases) {
        Python("data = " + Py(kInfectedText) + "\nname = 'infected.txt'\n"
               "for level in range(" + std::to_string(c.levels) + "):\n"
               " b = io.BytesIO()\n"
               " with zipfile.ZipFile(b, 'w') as z: z.writestr(name, data)\n"
               " data, name = b.getvalue(), 'level%d.zip' % level\n"
               "open('deep.zip', 'wb').write(data)\n");
        EXPECT_EQ(Scan("deep.zip").result, c.expected) << c.levels;
        // Holds for the broken-off scan too: the folders of the levels already opened are cleared
        // on the way back.
        EXPECT_TRUE(LeftIn("Temp").empty()) << c.levels;
    }
}

TEST_F(ZipHandlerTest, AMemberLeftUndeletedGoesWithItsHandler) {
    Sources();
    Run("cd src && zip ../a.zip clean.txt infected.txt");
    // Declared outside the inner block so that it outlives the handler, which holds on to it while
    // reading members.
    FileIoObject container;
    ASSERT_EQ(container.Open(DeviceWork("a.zip").c_str(), GENERIC_READ, OPEN_EXISTING), 0);
    {
        ZipHandler handler;
        ASSERT_TRUE(handler.Open(&container));
        // The order is Open, then Bind with the temp folder, then Next, which extracts into a
        // private folder below it.
        ASSERT_EQ(handler.Bind(&container, u"\\Temp"), 0);
        IoObject* child = nullptr;
        ASSERT_EQ(handler.Next(&child), 0);
        // The caller owns the child object. Deleting it leaves the extracted file on disk, as the
        // next check shows; the handler's destructor at the end of the block removes file and
        // folder.
        delete child;
        EXPECT_EQ(LeftIn("Temp").size(), 2u) << "the private folder and the member";
    }
    EXPECT_TRUE(LeftIn("Temp").empty());
}

// Both scanning threads share one scanner; members of the same name never meet in one file.
std::atomic<int> g_detections{0};
// The scanner calls this from both threads, hence the atomic counter.
int CountDetections(int ev, int, const WCHAR*, const void*, int, int, std::intptr_t) {
    if (ev == EVENT_DETECT) ++g_detections;
    return 0;
}

TEST_F(ZipHandlerTest, TwoThreadsScanArchivesWithTheSameMemberNamesAtOnce) {
    Sources();
    Run("cd src && zip -q ../a.zip clean.txt big.txt infected.txt");
    WriteHostFile(device.Host("bases.avc"),
                  BuildBases("type 1 0 " + Hex(kTestSignature.substr(0, 4)) + "\n" +
                             "sig Test.Container.Sig " + Hex(kTestSignature) + " group=1\n"));
    // Built here and not through Scan, because both threads have to use this one scanner.
    ObjectScanner scanner(&CountDetections, 0, std::make_unique<SignatureEngine>(&CountDetections, 0));
    ASSERT_EQ(scanner.LoadBases(u"\\bases.avc"), 0);
    ASSERT_EQ(scanner.SetTempFolder(u"\\Temp"), 0);
    // The counter is global, so a repeated run in the same process would otherwise add to the old
    // count.
    g_detections = 0;
    constexpr int kRounds = 25;
    auto scanning = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // Each scan has a request of its own, so the threads share the scanner and the archive
            // but no result.
            CScanObject scan = MakeScanRequest();
            scan.result = ZEP_S_R_CLEAN;
            scan.flags = SCAN_FLAG_ARCHIVES;
            zep::WideCopy(scan.name, SCAN_NAME_CHARS, u"\\work\\a.zip");
            scanner.scan_file(&scan);
        }
    };
    std::thread first(scanning);
    std::thread second(scanning);
    first.join();
    second.join();
    // 25 rounds in 2 threads, with one infected member per scan, make 50. A member overwritten or
    // deleted by the other thread could lower the count.
    EXPECT_EQ(g_detections.load(), 2 * kRounds);
    EXPECT_TRUE(LeftIn("Temp").empty());
}

using MemberFolderTest = ContainerTest;

TEST_F(MemberFolderTest, PrivateFoldersMadeUpNamesAndNoFollowedLinks) {
    CMemberFolder first;
    CMemberFolder second;
    ASSERT_EQ(first.Bind(u"\\Temp"), 0);
    // The temp folder may be given with or without a trailing backslash.
    ASSERT_EQ(second.Bind(u"\\Temp\\"), 0);
    CMemberFile a;
    CMemberFile b;
    ASSERT_EQ(first.CreateMember(a), 0);
    ASSERT_EQ(second.CreateMember(b), 0);
    const std::u16string folderA = first.FolderPath();
    EXPECT_NE(folderA, std::u16string(second.FolderPath()));
    // rfind with start 0 can match at the beginning alone, so this says that the member's path
    // starts with its folder's path.
    EXPECT_EQ(std::u16string(first.MemberPath()).rfind(folderA + u"\\", 0), 0u);
    a.Close();
    b.Close();

    // A link planted where the next member goes is not followed: nothing is written through it.
    const std::string host = device.Host("Temp/" + Narrow(folderA.substr(6)));
    const std::string target = device.Host("work/target");
    // The test depends on the numbering of member files: the folder's second member is called m2.
    // The target does not exist, so following the link would create it, and that is what the check
    // below looks for.
    std::filesystem::create_symlink(target, host + "/m2");
    CMemberFile c;
    EXPECT_EQ(first.CreateMember(c), ZEP_RC_CANNOT_CREATE);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Takes away the link itself, not what it points to.
    std::filesystem::remove(host + "/m2");

    // An empty folder name and one of 261 characters are refused with different codes.
    EXPECT_EQ(first.Bind(u""), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(first.Bind(std::u16string(261, u'x').c_str()), ZEP_RC_BUFFER_TOO_SMALL);
}

}  // namespace
