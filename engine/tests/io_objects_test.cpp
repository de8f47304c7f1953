/*
 * Exercises the engine's I/O objects, which put one read, write and size interface over a memory
 * block, a window on another object, or an IStream. Calls report through a return code and a
 * separate transfer count, so a transfer cut short at the end is a success with a smaller count.
 * Blocks filled with a counting pattern let a byte's value show which offset it came from. The
 * window tests go through a memory object as the parent, and the last tests put scripted streams
 * under the stream object to force failures and short transfers.
 */
#include "zep/engine/io_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "zep/objbase.h"

namespace {

// Byte i holds i modulo 256, so below 256 the value is the offset itself. Above that it repeats:
// offset 1000 holds 232.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The capacity is 256 units with the terminator included, so 255 characters are the longest name
// accepted. Both directions refuse rather than cut: a name that does not fit is neither stored nor
// copied out in part.
TEST(IoObjectName, CopiesInAndOutWithinTheCapacity) {
    std::vector<std::uint8_t> block(4);
    MemoryIoObject object(block.data(), 4);
    EXPECT_EQ(object.SetName(u"\\Temp\\a.zip"), ZEP_RC_OK);  // 11 characters

    WCHAR out[32];
    // The filler makes a partial copy visible: out[0] must still be '#' after the refused call.
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(object.GetName(out, 11), ZEP_RC_BUFFER_TOO_SMALL) << "no room for the terminator";
    EXPECT_EQ(out[0], u'#') << "nothing written";
    EXPECT_EQ(object.GetName(out, 0), ZEP_RC_BUFFER_TOO_SMALL);
    // Eleven characters and the terminator need exactly 12 units, the smallest size that succeeds.
    EXPECT_EQ(object.GetName(out, 12), ZEP_RC_OK);
    EXPECT_EQ(std::u16string(out), u"\\Temp\\a.zip");
    EXPECT_EQ(object.GetName(nullptr, 12), ZEP_RC_BAD_ARGUMENT);

    EXPECT_EQ(object.SetName(nullptr), ZEP_RC_BAD_ARGUMENT);
    std::u16string longest(255, u'x');
    EXPECT_EQ(object.SetName(longest.c_str()), ZEP_RC_OK);
    std::u16string tooLong(256, u'y');
    EXPECT_EQ(object.SetName(tooLong.c_str()), ZEP_RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::u16string(object.Name()), longest) << "a refused name leaves the old one";

    // With 255 characters stored, 256 units are just enough and 255 are one short.
    WCHAR full[256];
    EXPECT_EQ(object.GetName(full, 256), ZEP_RC_OK);
    EXPECT_EQ(object.GetName(full, 255), ZEP_RC_BUFFER_TOO_SMALL);
}

TEST(MemoryIoObject, ReadsAndWritesWithinItsSize) {
    auto block = Counting(100);
    MemoryIoObject object(block.data(), 100);
    std::uint8_t buffer[200];
    DWORD count = 77;
    // The end is checked without trusting offset + length: 0xFFFFFFFF + 10 wraps to 9 in 32 bits
    // and would look like a valid range. At offset 95 only 5 of the 10 bytes remain, so 5 are read
    // and the call succeeds. Offset 100, equal to the size, is a success with nothing read, and
    // 101 is an error. A length of zero is refused.
    struct Case {
        DWORD offset;
        DWORD length;
        int rc;
        DWORD count;
    } reads[] = {
        {0, 10, ZEP_RC_OK, 10},
        {95, 10, ZEP_RC_OK, 5},
        {100, 10, ZEP_RC_OK, 0},             // at the end: nothing, no error
        {101, 10, ZEP_RC_END_OF_OBJECT, 0},  // beyond it
        {0xFFFFFFFFu, 10, ZEP_RC_END_OF_OBJECT, 0},
        {0, 0, ZEP_RC_BAD_ARGUMENT, 0},
        {0, 200, ZEP_RC_OK, 100},
    };
    for (const auto& c : reads) {
        // The count starts at a value no row expects, so a 0 in a failing row proves that the
        // object stored it even when it returned an error.
        count = 77;
        EXPECT_EQ(object.ReadAt(c.offset, buffer, c.length, &count), c.rc) << c.offset << "+" << c.length;
        EXPECT_EQ(count, c.count) << c.offset << "+" << c.length;
    }
    EXPECT_EQ(object.ReadAt(0, nullptr, 4, &count), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(object.ReadAt(0, buffer, 4, nullptr), ZEP_RC_BAD_ARGUMENT);

    // Offsets 95 to 99 are the last five bytes, so buffer[4] is the block's final byte.
    ASSERT_EQ(object.ReadAt(95, buffer, 10, &count), ZEP_RC_OK);
    EXPECT_EQ(buffer[0], 95);
    EXPECT_EQ(buffer[4], 99);

    const std::uint8_t data[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    // Offset 96 leaves room for 4 of the 8 bytes, so 0xA1 to 0xA4 land at 96 to 99. The bytes
    // appear in block itself: the object works on the caller's memory, which must outlive it.
    EXPECT_EQ(object.WriteAt(96, data, 8, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 4u) << "a write stops at the end of the block";
    EXPECT_EQ(block[96], 0xA1);
    EXPECT_EQ(block[99], 0xA4);
    EXPECT_EQ(object.WriteAt(101, data, 8, &count), ZEP_RC_END_OF_OBJECT);
}

// The current size and the block's size are separate limits. Reads stop at the current size, and
// SetSize may move that size up or down as long as it stays within the block.
TEST(MemoryIoObject, SizeShrinksButNeverGrowsPastTheBlock) {
    auto block = Counting(100);
    MemoryIoObject object(block.data(), 100);
    DWORD size = 0;
    EXPECT_EQ(object.GetSize(nullptr), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(object.SetSize(40), ZEP_RC_OK);
    EXPECT_EQ(object.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 40u);
    std::uint8_t buffer[16];
    DWORD count = 0;
    // Offset 41 still lies inside the block but is beyond the current size of 40, so it is
    // refused.
    EXPECT_EQ(object.ReadAt(41, buffer, 4, &count), ZEP_RC_END_OF_OBJECT);
    EXPECT_EQ(object.SetSize(100), ZEP_RC_OK) << "back up to the block's size";
    // The refused call changes nothing: the size read back below is still 100.
    EXPECT_EQ(object.SetSize(101), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(object.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 100u);
}

// A window's size is the smaller of its length and what the parent has left after the start, or 0
// when the start is at or past the parent's end. Start 200 in 250 bytes leaves 50. Start 10 with
// length 0xFFFFFFFF must give 240, although the sum of the two wraps to 9.
TEST(WindowIoObject, IsClippedToItsParent) {
    auto block = Counting(250);
    MemoryIoObject parent(block.data(), 250);
    DWORD size = 0;
    struct Case {
        DWORD start;
        DWORD length;
        DWORD size;
    } cases[] = {
        {100, 100, 100},
        {200, 100, 50},
        {250, 10, 0},
        {300, 10, 0},
        {10, 0xFFFFFFFFu, 240},
    };
    for (const auto& c : cases) {
        WindowIoObject window(&parent, c.start, c.length);
        EXPECT_EQ(window.GetSize(&size), ZEP_RC_OK);
        EXPECT_EQ(size, c.size) << c.start << "+" << c.length;
    }
    // The window is made with 10 bytes and then grows to 50: the limit is the parent's end, not
    // the length given at construction.
    WindowIoObject window(&parent, 200, 10);
    EXPECT_EQ(window.SetSize(1000), ZEP_RC_OK);
    EXPECT_EQ(window.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 50u) << "SetSize clips as the construction does";
}

// A read with offset + length of at most 16 goes to the parent unshifted, and a longer one is
// shifted by the window's start. The same offset can therefore give different bytes depending on
// the length asked for: at offset 0, 8 bytes start with the parent's byte 0, while 1024 bytes
// start with its byte 100.
TEST(WindowIoObject, ReadsTheParentsFirstBytesAndElseItsOwnRange) {
    auto block = Counting(2000);
    MemoryIoObject parent(block.data(), 2000);
    WindowIoObject window(&parent, 100, 100);
    std::vector<std::uint8_t> buffer(1024);
    DWORD count = 0;

    ASSERT_EQ(window.ReadAt(0, buffer.data(), 8, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(buffer[0], 0) << "the first 16 bytes read as the parent's";
    EXPECT_EQ(buffer[7], 7);
    ASSERT_EQ(window.ReadAt(8, buffer.data(), 8, &count), ZEP_RC_OK);
    EXPECT_EQ(buffer[0], 8) << "offset + length of 16 still goes to the parent";

    ASSERT_EQ(window.ReadAt(0, buffer.data(), 1024, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 100u) << "cut to the window's end";
    EXPECT_EQ(buffer[0], 100);
    EXPECT_EQ(buffer[99], 199);
    // 9 + 8 is 17, one past the limit, so the read is shifted to parent offset 109.
    ASSERT_EQ(window.ReadAt(9, buffer.data(), 8, &count), ZEP_RC_OK);
    EXPECT_EQ(buffer[0], 109) << "past 16 bytes the window's own range";
    ASSERT_EQ(window.ReadAt(95, buffer.data(), 20, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 5u);

    // Here the window differs from the memory object: an offset equal to the size is already an
    // error, not an empty success.
    EXPECT_EQ(window.ReadAt(100, buffer.data(), 20, &count), ZEP_RC_END_OF_OBJECT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(window.ReadAt(500, buffer.data(), 20, &count), ZEP_RC_END_OF_OBJECT);
}

TEST(WindowIoObject, WritesWithinItsRange) {
    auto block = Counting(300);
    MemoryIoObject parent(block.data(), 300);
    WindowIoObject window(&parent, 100, 100);
    std::vector<std::uint8_t> data(50, 0xEE);
    DWORD count = 0;
    // Four bytes at offset 0 would go to the parent if this were a read, so this pins down that
    // the 16-byte rule does not apply to writes.
    ASSERT_EQ(window.WriteAt(0, data.data(), 4, &count), ZEP_RC_OK);
    EXPECT_EQ(block[100], 0xEE) << "writes are always shifted";
    EXPECT_EQ(block[0], 0);
    // Only 10 bytes are left after offset 90, so the write covers the parent's bytes 190 to 199.
    // Byte 200 keeps its counting value.
    ASSERT_EQ(window.WriteAt(90, data.data(), 50, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(block[199], 0xEE);
    EXPECT_EQ(block[200], 200) << "nothing beyond the window";
    EXPECT_EQ(window.WriteAt(100, data.data(), 1, &count), ZEP_RC_END_OF_OBJECT);
}

// Supplies a memory stream of 3000 counting bytes. The test body's StreamIoObject is gone before
// TearDown runs, so a final Release that returns 0 shows that no reference to the stream was left
// behind.
class StreamIoObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bytes = Counting(3000);
        ASSERT_EQ(zep::CreateMemoryStream(bytes.data(), bytes.size(), &stream_), S_OK);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no stream to
        // release.
        if (stream_) {
            EXPECT_EQ(stream_->Release(), 0u);
        }
    }
    IStream* stream_ = nullptr;
};

TEST_F(StreamIoObjectTest, ReadsWritesAndSizesThroughTheStream) {
    StreamIoObject object(stream_);
    std::uint8_t buffer[64];
    DWORD count = 0;
    ASSERT_EQ(object.ReadAt(1000, buffer, 16, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(1000));
    ASSERT_EQ(object.ReadAt(2990, buffer, 64, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 10u) << "the count is the stream's";
    EXPECT_EQ(object.ReadAt(0, buffer, 0, &count), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(object.ReadAt(0, nullptr, 4, &count), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(object.WriteAt(0, buffer, 4, nullptr), ZEP_RC_BAD_ARGUMENT);

    // GetSize leaves the stream's position where it was.
    LARGE_INTEGER move;
    move.QuadPart = 123;
    ASSERT_EQ(stream_->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    DWORD size = 0;
    ASSERT_EQ(object.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 3000u);
    ULARGE_INTEGER position{};
    // A move of zero from the current position changes nothing and only returns where the stream
    // stands.
    move.QuadPart = 0;
    ASSERT_EQ(stream_->Seek(move, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 123u);

    const std::uint8_t data[4] = {9, 8, 7, 6};
    // A write at the end makes the stream longer, from 3000 to 3004 bytes, where a memory object
    // would have cut it. SetSize below likewise changes the stream itself.
    ASSERT_EQ(object.WriteAt(3000, data, 4, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(object.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 3004u);
    ASSERT_EQ(object.SetSize(10), ZEP_RC_OK);
    ASSERT_EQ(object.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 10u);
}

// The calls the stream objects below do not script: each fails.
struct CScriptedStreamBase : IStream {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The constant counts mean that nothing is counted or deleted, so the derived streams can live
    // on a test's stack.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_FAIL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_FAIL; }
    HRESULT Commit(DWORD) override { return E_FAIL; }
    HRESULT Revert() override { return E_FAIL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_FAIL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_FAIL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_FAIL; }
    HRESULT Clone(IStream**) override { return E_FAIL; }
};

// A stream whose every call fails: every operation gives -19.
struct CBrokenStream final : CScriptedStreamBase {
    HRESULT Read(void*, ULONG, ULONG*) override { return E_FAIL; }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_MEDIUMFULL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return failSeek ? STG_E_SEEKERROR : S_OK; }
    // While this is false a seek succeeds, so the failure has to come from the call after it.
    // Setting it makes the seek itself fail.
    bool failSeek = false;
};

TEST(StreamIoObject, AnyStreamFailureIsAnIoFailure) {
    CBrokenStream broken;
    StreamIoObject object(&broken);
    std::uint8_t buffer[4] = {};
    // Starts nonzero so that the 0 below shows a failed read clearing the count.
    DWORD count = 5;
    EXPECT_EQ(object.ReadAt(0, buffer, 4, &count), ZEP_RC_IO_FAILURE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(object.WriteAt(0, buffer, 4, &count), ZEP_RC_IO_FAILURE);
    EXPECT_EQ(object.SetSize(1), ZEP_RC_IO_FAILURE);
    broken.failSeek = true;
    DWORD size = 0;
    EXPECT_EQ(object.GetSize(&size), ZEP_RC_IO_FAILURE);
    EXPECT_EQ(object.ReadAt(0, buffer, 4, &count), ZEP_RC_IO_FAILURE);
}

// A stream that answers a read or write it cannot complete with S_FALSE and what it did.
struct CShortAtTheEndStream final : CScriptedStreamBase {
    HRESULT Read(void* buffer, ULONG length, ULONG* count) override { return Transfer(buffer, length, count); }
    HRESULT Write(const void* buffer, ULONG length, ULONG* count) override {
        // The cast is harmless because Transfer ignores the buffer and only works out a count.
        return Transfer(const_cast<void*>(buffer), length, count);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD, ULARGE_INTEGER*) override {
        // The origin is ignored, so a move is taken as an absolute position. Transfer does not
        // advance it, so the result of a transfer depends on the seek before it.
        position = static_cast<ULONG>(move.QuadPart);
        return S_OK;
    }
    HRESULT Transfer(void*, ULONG length, ULONG* count) {
        // The comparison comes first because kSize - position is unsigned and would wrap for a
        // position past the end. Length 16 at position 90 gives 10, and at position 100 it gives
        // 0.
        const ULONG done = position < kSize ? std::min(length, kSize - position) : 0;
        if (count != nullptr) *count = done;
        return done == length ? S_OK : S_FALSE;
    }
    static constexpr ULONG kSize = 100;
    ULONG position = 0;
};

// S_FALSE is a success code in COM, so the object has to pass on the stream's count instead of
// treating anything but S_OK as a failure. This also holds when nothing at all was transferred.
TEST(StreamIoObject, AShortTransferAtTheEndIsNoFailure) {
    CShortAtTheEndStream stream;
    StreamIoObject object(&stream);
    std::uint8_t buffer[16] = {};
    DWORD count = 0;
    EXPECT_EQ(object.ReadAt(90, buffer, 16, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(object.ReadAt(100, buffer, 16, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(object.WriteAt(95, buffer, 16, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 5u);
}

}  // namespace
