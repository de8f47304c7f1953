/*
 * Checks that cabinets are unpacked and scanned: the signature is found in their files, members
 * come out whole and in order, damage ends the walk, stored names do not act as paths, and MSZIP
 * blocks may refer to earlier ones. The cabinets come from gcab, or from a small Python writer for
 * what gcab does not produce, and some are then patched in place. A test runs a full Scan, or
 * walks the members with a handler, whose calls go Open, Bind, then Next for each member. The
 * block checksum function is tested by itself at the end.
 */
#include "cab_handler.h"

#include <gtest/gtest.h>

#include <functional>

#include "cab_checksum.h"
#include "container_bytes.h"
#include "container_fixture.h"

namespace {

// Adds cabinet patching to the container fixture. The fixed offsets hold only for cabinets without
// a reserve area, in which the header takes 36 bytes and the first folder record follows at once.
class CabHandlerTest : public ContainerTest {
protected:
    // Patches bytes of a work file in place.
    void Patch(const std::string& name, std::size_t offset, const std::string& bytes) {
        // The bytes are replaced one for one, so every offset stored in the cabinet stays right.
        // The assert keeps a patch from growing the file; when it fails it leaves only this
        // helper, not the test that called it.
        std::string file = ReadWork(name);
        ASSERT_LE(offset + bytes.size(), file.size());
        file.replace(offset, bytes.size(), bytes);
        WriteWork(name, file);
    }
    static std::uint32_t Le32At(const std::string& file, std::size_t at) {
        return Le32(reinterpret_cast<const BYTE*>(file.data() + at));
    }
    // Where the first data block of the first folder begins.
    std::size_t FirstBlock(const std::string& name) {
        const std::string file = ReadWork(name);
        // A folder record begins with the file offset of its first data block, so the four bytes
        // at 36 are the answer.
        return Le32At(file, 36);  // no reserve area: folder 0 follows the header
    }
    // Low byte first, as cabinets store numbers: 38913 is 0x9801 and becomes 01 98.
    static std::string U16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
};

struct CabMode {
    const char* what;
    const char* options;
};
const CabMode kModes[] = {{"stored", "-c"}, {"MSZIP", "-c -z"}};

TEST_F(CabHandlerTest, FindsTheSignatureInCabinetsAsGcabWritesThem) {
    const std::string longName = std::string(240, 'L') + ".txt";
    // In the second case 40000 + 70000 bytes and the clean file come before infected.txt, which
    // therefore starts beyond 3 * 32768 = 98304, in the fourth block of the folder.
    struct Case {
        const char* what;
        std::function<void(const std::string& options)> make;  // makes a.cab in the work folder
        std::u16string detected;                                  // after \work\a.cab\ .
    } cases[] = {
        {"one file", [&](const std::string& o) { Run("cd src && gcab " + o + " ../a.cab infected.txt"); }, u"infected.txt"},
        {"several files in one folder, the infected one past the first 32 KB and 64 KB",
         [&](const std::string& o) { Run("cd src && gcab " + o + " ../a.cab big1.bin big2.bin clean.txt infected.txt"); },
         u"infected.txt"},
        {"a file name of 244 characters first",
         [&](const std::string& o) { Run("cd src && gcab " + o + " ../a.cab " + longName + " infected.txt"); }, u"infected.txt"},
        {"a ZIP inside the cabinet",
         [&](const std::string& o) {
             Run("cd src && zip -q inner.zip clean.txt infected.txt && gcab " + o + " ../a.cab big1.bin inner.zip");
         },
         u"inner.zip\\infected.txt"},
    };
    for (const CabMode& mode : kModes) {
        for (const Case& c : cases) {
            // Each round starts from an empty work folder, so that no cabinet or inner.zip of the
            // round before is scanned or added to. The sources go with it and have to be written
            // again.
            std::filesystem::remove_all(Work(""));
            WriteWork("src/infected.txt", kInfectedText);
            WriteWork("src/clean.txt", "nothing here\n");
            WriteWork("src/big1.bin", Patterned(40000, 9000, 1));
            WriteWork("src/big2.bin", Patterned(70000, 30000, 2));
            WriteWork("src/" + longName, "long name\n");
            c.make(mode.options);
            const ScanOutcome outcome = Scan("a.cab");
            EXPECT_EQ(outcome.result, ZEP_S_R_DETECTED) << mode.what << ": " << c.what;
            // Exactly one detection: the clean files must not be reported, nor the infected one
            // twice. It is an assert because the next check reads element 0.
            ASSERT_EQ(outcome.detected.size(), 1u) << mode.what << ": " << c.what;
            EXPECT_EQ(outcome.detected[0], u"\\work\\a.cab\\" + c.detected) << mode.what << ": " << c.what;
            EXPECT_TRUE(LeftIn("Temp").empty()) << mode.what << ": " << c.what;
        }
    }
}

TEST_F(CabHandlerTest, ACabinetInsideAZipIsWalkedToo) {
    WriteWork("src/infected.txt", kInfectedText);
    Run("cd src && gcab -c -z inner.cab infected.txt && zip -q ../a.zip inner.cab");
    const ScanOutcome outcome = Scan("a.zip");
    ASSERT_EQ(outcome.detected.size(), 1u);
    // Each container on the way adds its own part to the reported path, the outer one first.
    EXPECT_EQ(outcome.detected[0], u"\\work\\a.zip\\inner.cab\\infected.txt");
}

TEST_F(CabHandlerTest, FilesComeOutWholeAndInOrder) {
    // The sizes put block borders inside the files: large.bin runs from byte 6 to 150006 of the
    // folder and middle.bin on to 190006, so a block often holds the end of one file and the start
    // of the next. The empty file has no bytes at all but must still come out as a member.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"small.txt", "small\n"},
        {"large.bin", Patterned(150000, 20000, 3)},  // above 64 KB, matches across blocks
        {"middle.bin", Patterned(40000, 7000, 4)},
        {"tiny.txt", "t"},
        {"empty.txt", ""},
    };
    std::string list;
    for (const auto& [name, bytes] : files) {
        WriteWork("src/" + name, bytes);
        list += " " + name;
    }
    for (const CabMode& mode : kModes) {
        Run(std::string("cd src && gcab ") + mode.options + " ../a.cab" + list);
        const WalkOutcome walked = Walk<CabHandler>("a.cab");
        ASSERT_TRUE(walked.accepted) << mode.what;
        // This code tells a walk that reached its end from one stopped by damage, which could have
        // delivered the same members.
        EXPECT_EQ(walked.last, ZEP_RC_END_OF_OBJECT) << mode.what;
        ASSERT_EQ(walked.members.size(), files.size()) << mode.what;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(walked.members[i].name, u"\\work\\a.cab\\" + U(files[i].first)) << mode.what;
            // Compared inside EXPECT_TRUE, so that a failure prints the length and not up to
            // 150000 bytes of data.
            EXPECT_TRUE(walked.members[i].bytes == files[i].second)
                << mode.what << ": " << files[i].first << " came out as " << walked.members[i].bytes.size()
                << " bytes";
        }
        EXPECT_TRUE(LeftIn("Temp").empty()) << mode.what;
    }
}

// A file cut at the member limit still uses up its bytes of the folder: the next file must not
// begin with the rest of the one before it.
class CabHandlerWithSmallLimit : public CabHandler {
public:
    static constexpr DWORD kLimit = 1000;
    // Walk is given the handler only as a type, so the limit has to come in through a default
    // constructor.
    CabHandlerWithSmallLimit() : CabHandler(kLimit) {}
};

TEST_F(CabHandlerTest, AFileCutAtTheLimitLeavesTheNextFileWhole) {
    // Only the first 1000 bytes are delivered, yet second.txt begins at byte 50000 of the folder,
    // which is 50000 - 32768 = 17232 bytes into the second block. The handler has to pass over the
    // other 49000 bytes to get there.
    const std::string first = Patterned(50000, 7000, 6);  // several blocks, the limit in the first
    WriteWork("src/first.bin", first);
    WriteWork("src/second.txt", "second\n");
    WriteWork("src/third.txt", "third\n");
    for (const CabMode& mode : kModes) {
        Run(std::string("cd src && gcab ") + mode.options + " ../a.cab first.bin second.txt third.txt");
        const WalkOutcome walked = Walk<CabHandlerWithSmallLimit>("a.cab");
        EXPECT_EQ(walked.last, ZEP_RC_END_OF_OBJECT) << mode.what;
        ASSERT_EQ(walked.members.size(), 3u) << mode.what;
        EXPECT_TRUE(walked.members[0].bytes == first.substr(0, CabHandlerWithSmallLimit::kLimit)) << mode.what;
        EXPECT_EQ(walked.members[1].bytes, "second\n") << mode.what;
        EXPECT_EQ(walked.members[2].bytes, "third\n") << mode.what;
        EXPECT_TRUE(LeftIn("Temp").empty()) << mode.what;
    }
}

TEST_F(CabHandlerTest, DamageEndsTheWalkAndLeavesNoPartialFile) {
    // In the header, 16 holds the offset of the file records, 26 the number of folders and 28 the
    // number of files. The folder record at 36 has its compression type at +6. A data block begins
    // with its checksum, followed by its stored length at +4. Where accepted is false, Open itself
    // refuses and the value of first is not looked at.
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool accepted;
        int first;  // what the first Next returns
    } cases[] = {
        {"no damage", [] {}, true, ZEP_RC_OK},
        {"a wrong block checksum", [&] { Patch("a.cab", FirstBlock("a.cab"), "\x01\x02\x03\x04"); }, true, ZEP_RC_BAD_DATA},
        {"checksum 0: taken without a test", [&] { Patch("a.cab", FirstBlock("a.cab"), std::string(4, '\0')); }, true,
         ZEP_RC_OK},
        {"a block longer than 38912 bytes", [&] { Patch("a.cab", FirstBlock("a.cab") + 4, U16(38913)); }, true,
         ZEP_RC_BAD_DATA},
        {"compression LZX", [&] { Patch("a.cab", 36 + 6, U16(3)); }, true, ZEP_RC_BAD_RECORD},
        {"compression Quantum", [&] { Patch("a.cab", 36 + 6, U16(2)); }, true, ZEP_RC_BAD_RECORD},
        {"no files", [&] { Patch("a.cab", 28, U16(0)); }, false, 0},
        {"no folders", [&] { Patch("a.cab", 26, U16(0)); }, false, 0},
        {"not a cabinet", [&] { Patch("a.cab", 0, "MSCG"); }, false, 0},
        {"file records past the end", [&] { Patch("a.cab", 16, "\xF0\xFF\x00\x00"); }, true, ZEP_RC_BAD_RECORD},
    };
    // Stored, these make a cabinet of a little over 50000 bytes, which is why the patched offset
    // 0xFFF0 = 65520 lies past its end.
    WriteWork("src/first.bin", Patterned(50000, 5000, 5));
    WriteWork("src/second.txt", "second\n");
    for (const Case& c : cases) {
        // Made anew for each case, since the damage is written into the file itself.
        Run("cd src && gcab -c ../a.cab first.bin second.txt");
        c.damage();
        FileIoObject container;
        ASSERT_EQ(container.Open(DeviceWork("a.cab").c_str(), GENERIC_READ, OPEN_EXISTING), 0);
        // Declared after the container, so it is destroyed before the object it is bound to.
        CabHandler handler;
        ASSERT_EQ(handler.Open(&container), c.accepted) << c.what;
        if (!c.accepted) continue;
        ASSERT_EQ(handler.Bind(&container, u"\\Temp"), 0);
        IoObject* child = nullptr;
        EXPECT_EQ(handler.Next(&child), c.first) << c.what;
        if (c.first == ZEP_RC_OK) {
            ASSERT_NE(child, nullptr);
            DWORD size = 0;
            child->GetSize(&size);
            EXPECT_EQ(size, 50000u) << c.what;
            // Next leaves the child to its caller, so the test deletes it, and does so before it
            // asks the handler to drop what lies behind it.
            delete child;
            handler.DeleteLastChild();
        } else {
            EXPECT_EQ(child, nullptr) << c.what;
            // The handler is still alive here, so Temp need not be empty; only entries with "/m"
            // in their path count as left-over members.
            for (const std::string& left : LeftIn("Temp"))
                EXPECT_EQ(left.find("/m"), std::string::npos) << c.what << ": " << left;
            EXPECT_NE(handler.Next(&child), ZEP_RC_OK) << c.what << ": the walk has ended";
        }
    }
}

TEST_F(CabHandlerTest, StoredNamesNeverBecomePaths) {
    const std::vector<std::string> crafted = {"..\\..\\escape1.txt", "\\abs\\escape2.txt", "../../../escape3.txt",
                                              "C:\\Windows\\escape4.txt", "same.txt", "same.txt"};
    std::string list;
    for (std::size_t i = 0; i < crafted.size(); ++i) {
        // The placeholder is as long as the crafted name, so the swap below shifts nothing in the
        // cabinet. The digit at the end keeps the two same.txt entries apart: they become ppppppp4
        // and ppppppp5.
        const std::string placeholder = std::string(crafted[i].size() - 1, 'p') + std::to_string(i);
        WriteWork("src/" + placeholder, kInfectedText);
        list += " " + placeholder;
    }
    Run("cd src && gcab -c ../evil.cab" + list);
    std::string cab = ReadWork("evil.cab");
    for (std::size_t i = 0; i < crafted.size(); ++i) {
        const std::string placeholder = std::string(crafted[i].size() - 1, 'p') + std::to_string(i);
        // The zero byte that ends a stored name is part of the search, so the match is a whole
        // name in a file record. Block checksums cover only the data, so they still hold after the
        // swap.
        const std::size_t at = cab.find(placeholder + '\0');
        ASSERT_NE(at, std::string::npos);
        cab.replace(at, crafted[i].size(), crafted[i]);
    }
    WriteWork("evil.cab", cab);

    // Counts the calls of the callback, because a walk without members would otherwise pass the
    // path check without looking at anything.
    int checks = 0;
    const WalkOutcome walked = Walk<CabHandler>("evil.cab", [&] {
        ExpectNoFileNamed("escape");
        ++checks;
    });
    EXPECT_EQ(checks, static_cast<int>(crafted.size()));
    ASSERT_EQ(walked.members.size(), crafted.size());
    // What is left of a stored name is the part after its last slash or backslash; drive, root and
    // parent steps are gone.
    EXPECT_EQ(walked.members[0].name, u"\\work\\evil.cab\\escape1.txt");
    EXPECT_EQ(walked.members[3].name, u"\\work\\evil.cab\\escape4.txt");
    for (const WalkedMember& member : walked.members) EXPECT_EQ(member.bytes, kInfectedText);
    ExpectNoFileNamed("escape");
    EXPECT_TRUE(LeftIn("Temp").empty());
}

// Cabinet writers may let an MSZIP block's matches reach back into the blocks before it (gcab
// starts every block afresh); this small writer does, as the format allows.
const char kMszipWriter[] = R"(
import zlib
def blocks(data):
    out, history = [], b''
    for i in range(0, len(data), 32768):
        chunk = data[i:i + 32768]
        c = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY, history) if history \
            else zlib.compressobj(9, zlib.DEFLATED, -15)
        out.append((b'CK' + c.compress(chunk) + c.flush(), len(chunk)))
        history = (history + chunk)[-32768:]
    return out
def cabinet(files):
    records, offset = b'', 0
    for name, data in files:
        records += struct.pack('<IIHHHH', len(data), offset, 0, 0, 0, 0x20) + name + b'\0'
        offset += len(data)
    data = b''.join(struct.pack('<IHH', 0, len(b), n) + b for b, n in blocks(b''.join(d for _, d in files)))
    first_file = 36 + 8
    first_block = first_file + len(records)
    header = b'MSCF' + struct.pack('<IIIII', 0, first_block + len(data), 0, first_file, 0) + bytes([3, 1]) + \
        struct.pack('<HHHHH', 1, len(files), 0, 0, 0)
    folder = struct.pack('<IHH', first_block, len(blocks(b''.join(d for _, d in files))), 1)
    return header + folder + records + data
)";

TEST_F(CabHandlerTest, MszipBlocksReachBackIntoTheBlocksBeforeThem) {
    // The clean file carries the infected file's bytes further in, where they do not count, so
    // that the infected file's block refers back to them.
    const std::string clean = "clean: " + kInfectedText + Patterned(40000, 3000, 6) + kInfectedText;
    const std::string infected = kInfectedText + kInfectedText + "end\n";
    WriteWork("clean.bin", clean);
    WriteWork("infected.txt", infected);
    // The writer gives its blocks checksum 0, which the handler takes without a test, so it need
    // not compute one.
    Python(std::string(kMszipWriter) +
           "open('a.cab', 'wb').write(cabinet([(b'clean.bin', open('clean.bin', 'rb').read()),\n"
           "                                   (b'infected.txt', open('infected.txt', 'rb').read())]))\n");
    // The walk compares every unpacked byte, which a detection alone would not prove; the scan
    // after it shows that only infected.txt is reported.
    const WalkOutcome walked = Walk<CabHandler>("a.cab");
    ASSERT_EQ(walked.members.size(), 2u) << walked.last;
    EXPECT_TRUE(walked.members[0].bytes == clean);
    EXPECT_TRUE(walked.members[1].bytes == infected) << walked.members[1].bytes.size() << " bytes";
    const ScanOutcome outcome = Scan("a.cab");
    ASSERT_EQ(outcome.detected.size(), 1u);
    EXPECT_EQ(outcome.detected[0], u"\\work\\a.cab\\infected.txt");
}

TEST(CabChecksumTest, WordsThenTheBytesLeftOverFirstHighest) {
    // Whole groups of four are XORed in as little-endian words, while the one to three bytes left
    // over form a number with the first byte highest. For seven bytes that is 0x04030201 ^
    // 0x00050607 = 0x04060406. The seed is XORed in as well: length 0 returns it unchanged, and a
    // seed of all ones inverts the result.
    const BYTE data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    struct Case {
        DWORD length;
        std::uint32_t seed;
        std::uint32_t expected;
    } cases[] = {
        {0, 0x12345678u, 0x12345678u},
        {1, 0, 0x01},
        {2, 0, 0x0102},
        {3, 0, 0x010203},
        {4, 0, 0x04030201u},
        {7, 0, 0x04030201u ^ 0x050607u},
        {4, 0xFFFFFFFFu, ~0x04030201u},
    };
    for (const Case& c : cases) EXPECT_EQ(CabChecksum(data, c.length, c.seed), c.expected) << c.length;
}

}  // namespace
