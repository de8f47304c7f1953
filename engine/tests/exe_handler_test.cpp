/*
 * Drives the executable handler from two sides: directly over images built in memory, and through
 * the object scanner over a device file or a memory block. The direct tests follow the handler's
 * order of calls: Open accepts the object and finds where its entry code lies, Bind ties the
 * handler to it, then Next hands out one window over that code or Cure restores the image. The
 * scanner tests put code with the test signature into a clean image, expect the match under the
 * window's name, and expect the cure in the executable itself. Where a cure succeeds, the result
 * is compared byte for byte with the clean image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container_scan_fixture.h"
#include "exe_handler.h"
#include "exe_writer.h"
#include "zep/engine/object_tokens.h"

namespace {

// The member test looks for exactly these bytes at the start of the window, so they must differ
// from the file's own first bytes and from the 0x5A filler.
const std::vector<std::uint8_t> kCode = {0x00, 0x00, 0xA0, 0xE3, 0x1E, 0xFF, 0x2F, 0xE1};

// The body is the bare signature text, so the entry signature matches at the very start of the
// window, well within its limit of 100 bytes.
std::vector<std::uint8_t> VirusBody() { return {kEntryVirus.begin(), kEntryVirus.end()}; }

// Stores the value little-endian, as PE headers hold it, whatever the host's byte order. The
// caller must leave four bytes from at, because nothing here checks the size.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The top byte is widened before the shift: as a promoted int, a value of 0x80 or more shifted
    // by 24 would run into the sign bit.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Offsets in a file built by BuildExe.
constexpr std::size_t kPe = EXE_WRITER_PE_OFFSET;
// The section table follows the 4-byte signature, the 20-byte file header and the 224-byte
// optional header of a 32-bit image: 4 + 20 + 224 = 248. Each section header after that takes 40
// bytes.
constexpr std::size_t kFirstSection = kPe + 248;

TEST(ExecutableHandlerOpenTest, AcceptsWindowsCeArmExecutablesOnly) {
    // A case alters the description before the image is built, or the finished bytes afterwards.
    // The second way is for damage that a description cannot express, such as a lost signature or
    // a cut table.
    struct Case {
        const char* what;
        std::function<void(ExeSpec&)> change;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        bool accepted;
        std::uint32_t entryOffset;
    };
    // Entry offsets come from the section that holds the entry point: address 0x2010 lies 0x10
    // into the second section and gives 0x610 in the file. Address 0x7F0 lies in no section and is
    // used unchanged. The cut table keeps 20 of the first section header's 40 bytes, so the
    // headers before it are whole and only the table can cause the refusal.
    const Case cases[] = {
        {"ARM, Windows CE", nullptr, nullptr, true, 0x240},
        {"a DLL", [](ExeSpec& s) { s.characteristics |= 0x2000; }, nullptr, false, 0},
        {"another processor", [](ExeSpec& s) { s.machine = 0x14C; }, nullptr, false, 0},
        {"another subsystem", [](ExeSpec& s) { s.subsystem = 2; }, nullptr, false, 0},
        {"no entry point", [](ExeSpec& s) { s.entryPoint = 0; }, nullptr, false, 0},
        {"entry point in no section: taken as the offset", [](ExeSpec& s) { s.entryPoint = 0x7F0; }, nullptr,
         true, 0x7F0},
        {"entry point in the second section", [](ExeSpec& s) { s.entryPoint = 0x2010; }, nullptr, true, 0x610},
        {"no MZ", nullptr, [](std::vector<std::uint8_t>& b) { b[1] = 'X'; }, false, 0},
        {"no PE header offset", nullptr, [](std::vector<std::uint8_t>& b) { Put32(b, 0x3C, 0); }, false, 0},
        {"no PE signature", nullptr, [](std::vector<std::uint8_t>& b) { b[kPe + 1] = 'X'; }, false, 0},
        {"PE headers beyond the end", nullptr, [](std::vector<std::uint8_t>& b) { Put32(b, 0x3C, 0xFFFFFF00u); },
         false, 0},
        {"section table cut off", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(kFirstSection + 20); },
         false, 0},
    };
    for (const Case& c : cases) {
        ExeSpec spec = SampleExeSpec(kCode);
        if (c.change) c.change(spec);
        std::vector<std::uint8_t> bytes = BuildExe(spec);
        if (c.patch) c.patch(bytes);
        // The object is built after the patch, since a patch may resize the vector and so change
        // both its length and its storage.
        MemoryIoObject object(bytes.data(), static_cast<DWORD>(bytes.size()));
        ExecutableHandler handler;
        EXPECT_EQ(handler.Open(&object), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(handler.EntryOffset(), c.entryOffset) << c.what;
        }
        // The type does not depend on Open, so it is checked for refused objects too.
        EXPECT_EQ(handler.GetType(), HANDLER_TYPE_EXECUTABLE);
    }
}

// The window begins at the entry point's file offset, 0x240 for address 0x1040, and runs for 8192
// bytes or to the end of the file, whichever comes first. With 10000 bytes after the entry the
// limit applies; with 100 the end of the file does.
TEST(ExecutableHandlerMemberTest, OneEntryWindowOverTheCodeAtTheEntryPoint) {
    struct Case {
        const char* what;
        std::uint32_t entry;
        std::size_t fileSize;  // 0: as built
        DWORD memberSize;
    } cases[] = {
        {"8192 bytes of a long file", 0x1040, 0x240 + 10000, 8192},
        {"100 bytes before the end", 0x1040, 0x240 + 100, 100},
    };
    for (const Case& c : cases) {
        ExeSpec spec = SampleExeSpec(kCode);
        spec.entryPoint = c.entry;
        std::vector<std::uint8_t> bytes = BuildExe(spec);
        // The short case ends the file at 0x240 + 100 = 676 bytes, before the second section's
        // data at 0x600, and Open must still accept it: sections that reach past the end are no
        // ground for refusal.
        bytes.resize(c.fileSize, 0x5A);
        MemoryIoObject object(bytes.data(), static_cast<DWORD>(bytes.size()));
        object.SetName(u"\\Program Files\\x.exe");
        ExecutableHandler handler;
        ASSERT_TRUE(handler.Open(&object)) << c.what;
        ASSERT_EQ(handler.Bind(&object, u"\\Temp"), ZEP_RC_OK);
        IoObject* produced = nullptr;
        ASSERT_EQ(handler.Next(&produced), ZEP_RC_OK) << c.what;
        // The caller owns the member that Next produced. Declared after the handler and the
        // object, it is deleted before both of them.
        std::unique_ptr<IoObject> entry(produced);
        DWORD size = 0;
        EXPECT_EQ(entry->GetSize(&size), ZEP_RC_OK);
        EXPECT_EQ(size, c.memberSize) << c.what;
        EXPECT_EQ(std::u16string(entry->Name()), u"\\Program Files\\x.exe\\Entry");
        // The first bytes read as the executable's own, so the member keeps its file type;
        // past them the window shows the entry code.
        BYTE head[8] = {};
        DWORD count = 0;
        EXPECT_EQ(entry->ReadAt(0, head, 8, &count), ZEP_RC_OK);
        EXPECT_EQ(head[0], 'M');
        std::vector<BYTE> block(64);
        // The offset is 0 again, but this longer read gives the entry code where the 8-byte read
        // gave the file's own header. What the window shows at its start thus depends on the
        // length asked for.
        EXPECT_EQ(entry->ReadAt(0, block.data(), 64, &count), ZEP_RC_OK);
        EXPECT_TRUE(std::equal(kCode.begin(), kCode.end(), block.begin())) << c.what;
        IoObject* second = nullptr;
        EXPECT_EQ(handler.Next(&second), ZEP_RC_NO_MORE_MEMBERS) << c.what;
        // At the end of the walk the out pointer is left null, so a caller has nothing to delete.
        EXPECT_EQ(second, nullptr);
    }
    ExecutableHandler handler;
    BYTE dummy = 0;
    MemoryIoObject object(&dummy, 1);
    // Bind judges the extraction folder by itself, even for an object that Open has not accepted:
    // an empty path is a bad argument, and one of 261 characters does not fit.
    EXPECT_EQ(handler.Bind(&object, u""), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(handler.Bind(&object, std::u16string(261, u'a').c_str()), ZEP_RC_BUFFER_TOO_SMALL);
}

class ExecutableHandlerTest : public ContainerScanTest {};

// The entry signature matches only near the start of an object, so code appended to the file is
// out of its reach in the top object. The detection has to come from the window, which brings that
// code to the front.
TEST_F(ExecutableHandlerTest, TheEntryCodeIsMatchedAndCured) {
    const std::vector<std::uint8_t> clean = BuildExe(SampleExeSpec(kCode));
    const std::vector<std::uint8_t> infected = InfectExe(clean, VirusBody());
    script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_DELETE);
    const CScanObject scan = ScanFile("tool.exe", infected);
    EXPECT_EQ(StartedNames(), (std::vector<std::u16string>{u"\\tool.exe", u"\\tool.exe\\Entry"}));
    EXPECT_EQ(DetectedName(), u"\\tool.exe\\Entry");
    EXPECT_EQ(Narrow(scan.verdict), "Test.EntryVirus");
    EXPECT_EQ(scan.result, ZEP_S_R_CURED);
    EXPECT_EQ(script.Count(EVENT_OBJECT_CURED), 1);
    // Entry point, image size, last section and length are the clean file's again.
    EXPECT_EQ(ReadHostFile(device.Host("tool.exe")), clean);

    // The same without the archives option: executables do not need it.
    script.Reset();
    // Reset dropped the scripted answer, so this scan detects without curing. ScanFile writes the
    // infected bytes afresh, which makes the earlier cure of the same file irrelevant.
    const CScanObject plain = ScanFile("tool.exe", infected, 0);
    EXPECT_EQ(plain.result, ZEP_S_R_DETECTED);
    EXPECT_EQ(DetectedName(), u"\\tool.exe\\Entry");
}

// Each image is still detected through its entry window, but lacks something the cure relies on.
// The cure must then refuse before its first write, so that the file keeps its bytes.
TEST_F(ExecutableHandlerTest, AnInfectionItCannotCureIsAskedAbout) {
    const std::vector<std::uint8_t> clean = BuildExe(SampleExeSpec(kCode));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> noSection = InfectExe(clean, VirusBody());
    // The count sits 6 bytes into the PE header, after the signature and the 2-byte machine field.
    // Clearing the low byte is enough for a count below 256.
    noSection[kPe + 6] = 0;  // NumberOfSections: the entry point lies in no section now
    // Without sections the entry point is taken as a file offset. Pointing it at the clean file's
    // length, where the appended code begins, keeps the detection working, so that only the cure
    // fails.
    Put32(noSection, kPe + 40, static_cast<std::uint32_t>(clean.size()));
    std::vector<std::uint8_t> smallSection = InfectExe(clean, VirusBody());
    // Skips the first 40-byte section header; the raw size is at offset 16 of the second. The
    // value is too small for the code that the cure would take off, and subtracting anyway would
    // wrap.
    Put32(smallSection, kFirstSection + 40 + 16, 0x5FF);  // the last section's raw size
    std::vector<std::uint8_t> badAlignment = InfectExe(clean, VirusBody());
    // Section alignment is at 4 + 20 + 32 = 56. The image size cannot be rounded to a multiple of
    // zero.
    Put32(badAlignment, kPe + 56, 0);
    const Case cases[] = {
        {"no marker", InfectExe(clean, VirusBody(), false)},
        {"no section to restore", noSection},
        {"last section smaller than the virus", smallSection},
        {"no section alignment", badAlignment},
    };
    for (const Case& c : cases) {
        // Events add up across scans, so without a reset the count and the last question could
        // come from the case before.
        script.Reset();
        script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_DELETE);
        const CScanObject scan = ScanFile("tool.exe", c.bytes);
        EXPECT_EQ(DetectedName(), u"\\tool.exe\\Entry") << c.what;
        EXPECT_EQ(scan.result, ZEP_S_R_DETECTED) << c.what;
        EXPECT_EQ(script.Count(EVENT_OBJECT_CURED), 0) << c.what;
        const ReportedEvent* ask = script.Last(EVENT_ASK_ACTION);
        ASSERT_NE(ask, nullptr) << c.what;
        // The question names the executable, not the entry window, because the window is only a
        // view and cannot be deleted by itself.
        EXPECT_EQ(ask->name, u"\\tool.exe") << c.what;
        // The answer's fallback is recorded in the scan record; the scan itself does not remove
        // the file, as the comparison below shows.
        EXPECT_EQ(scan.actionState, ACTION_STATE_DELETE) << c.what;
        EXPECT_EQ(ReadHostFile(device.Host("tool.exe")), c.bytes) << c.what;  // left as it was
    }
}

TEST_F(ExecutableHandlerTest, AMemoryObjectIsCuredInPlace) {
    const std::vector<std::uint8_t> clean = BuildExe(SampleExeSpec(kCode));
    std::vector<std::uint8_t> bytes = InfectExe(clean, VirusBody());
    zep::CObjectToken token(zep::TokenKind::MemoryRegion, bytes.data());
    CScanObject scan = MakeScanRequest();
    zep::WideCopy(scan.name, SCAN_NAME_CHARS, u"Memory Region");
    scan.object_type = SCAN_OBJECT_MEMORY;
    // The record names the block by a token's value instead of a plain pointer.
    scan.address = token.Value();
    scan.size = static_cast<DWORD>(bytes.size());
    script.Answer(EVENT_DETECT, DETECT_ANSWER_CURE_ELSE_DELETE);
    EXPECT_EQ(scanner->scan_memory(&scan), SCANNER_OK);
    EXPECT_EQ(scan.result, ZEP_S_R_CURED);
    // Headers restored in the block; the appended code lies past the cured size.
    EXPECT_TRUE(std::equal(clean.begin(), clean.end(), bytes.begin()));
    EXPECT_EQ(Get32(bytes, kPe + 40), Get32(clean, kPe + 40));
}

// Fails the write of a given number (1 = the first) through to a memory object.
class CFailingWrites : public MemoryIoObject {
public:
    CFailingWrites(std::vector<std::uint8_t>& bytes, int failing)
        : MemoryIoObject(bytes.data(), static_cast<DWORD>(bytes.size())), failing_(failing) {}
    int WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) override {
        // Counting before the comparison makes the first call number 1. Just one call fails; later
        // ones go through to the memory.
        if (++writes_ == failing_) {
            *count = 0;
            return ZEP_RC_IO_FAILURE;
        }
        return MemoryIoObject::WriteAt(offset, buffer, length, count);
    }

private:
    int failing_;
    int writes_ = 0;
};

// A cure that failed at a write and is tried again restores the headers once, not twice.
TEST(ExecutableHandlerCureTest, ACureTriedAgainAfterAFailedWriteRestoresOnce) {
    const std::vector<std::uint8_t> clean = BuildExe(SampleExeSpec(kCode));
    struct Case {
        const char* what;
        int failing;
    } cases[] = {{"the headers' write fails", 1}, {"the last section's write fails", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = InfectExe(clean, VirusBody());
        MemoryIoObject object(bytes.data(), static_cast<DWORD>(bytes.size()));
        ExecutableHandler handler;
        ASSERT_TRUE(handler.Open(&object));
        ASSERT_EQ(handler.Bind(&object, u"\\Temp"), 0);
        // Works on the same bytes as object, so whatever the first attempt wrote before failing is
        // there when the second begins. In the second case that is the headers, already restored.
        CFailingWrites failing(bytes, c.failing);
        EXPECT_EQ(handler.Cure(&failing), ZEP_RC_IO_FAILURE);
        // The same handler goes on from the half-done cure. Working out the new sizes from headers
        // that are already restored would take the virus's length off twice.
        EXPECT_EQ(handler.Cure(&object), ZEP_RC_OK);
        DWORD size = 0;
        ASSERT_EQ(object.GetSize(&size), 0);
        ASSERT_EQ(size, clean.size());
        EXPECT_EQ(Get32(bytes, kPe + 40), Get32(clean, kPe + 40));
        EXPECT_TRUE(std::equal(clean.begin(), clean.end(), bytes.begin()));
    }
}

}  // namespace
