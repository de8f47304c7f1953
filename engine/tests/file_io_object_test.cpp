/*
 * Checks file access through the device layer: FileIoObject for reading, writing and opening, and
 * CreateIfNeeded for making folder trees. Each test has a temporary device of its own, where a
 * path such as \data.bin stands for a file in a host folder. Files are prepared and results
 * checked on the host side with the standard library, so the code under test is not its own
 * witness. The read tests turn on one piece of shared state, the position that ReadAt moves and
 * the sequential Read continues from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "zep/engine/io_object.h"
#include "zep/fileapi.h"
#include "zep/testing/forked_children.h"
#include "zep/text.h"
#include "zep/testing/temp_device.h"

namespace {

void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Makes the parent folders first, because an output stream does not create them. The stream
    // closes on return, so the bytes are in the file before a test opens it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FileIoObjectTest : public ::testing::Test {
protected:
    zep::testing::TempDevice device_;
};

TEST_F(FileIoObjectTest, ReadAtGivesShortAndEmptyCountsAtTheEnd) {
    std::vector<std::uint8_t> bytes(100);
    // Each byte holds its own offset, so a value read back tells where it came from.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    WriteHostFile(device_.Host("data.bin"), bytes);

    FileIoObject file;
    ASSERT_EQ(file.Open(u"\\data.bin", GENERIC_READ, OPEN_EXISTING), ZEP_RC_OK);
    std::uint8_t buffer[64];
    DWORD count = 0;
    // Asks for 64 bytes where 100 - 90 = 10 are left. A short read is a success, and so is one
    // that starts at or past the end, with a count of 0.
    ASSERT_EQ(file.ReadAt(90, buffer, 64, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(file.ReadAt(100, buffer, 64, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 0u) << "callers test the count";
    EXPECT_EQ(file.ReadAt(5000, buffer, 64, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 0u);
    // A value other than 0 beforehand shows that the refused call clears the count itself.
    count = 9;
    EXPECT_EQ(file.ReadAt(0, buffer, 0, &count), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(count, 0u);
    DWORD size = 0;
    ASSERT_EQ(file.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 100u);

    // The sequential read goes on from the current position.
    ASSERT_EQ(file.ReadAt(10, buffer, 1, &count), ZEP_RC_OK);
    // The one-byte read at 10 left the position at 11, which is where this read begins.
    ASSERT_EQ(file.Read(buffer, 2), ZEP_RC_OK);
    EXPECT_EQ(buffer[0], 11);
    EXPECT_EQ(file.Read(buffer, 0), ZEP_RC_BAD_ARGUMENT);
    EXPECT_EQ(file.WriteAt(0, buffer, 1, &count), ZEP_RC_IO_FAILURE) << "opened for reading only";
}

TEST_F(FileIoObjectTest, ReadsOfAFileOpenedForReadingAnswerWhatTheFileHolds) {
    // Reads are served from a window of the file read ahead: every read, wherever it falls
    // against the window (inside, across its end, before it, past the end of the file), and the
    // sequential read after it, must give exactly the file's bytes.
    constexpr DWORD kWindow = FileIoObject::kReadAheadBytes;
    // The sizes lie around the window's edges: empty, a single byte, one byte short of a window,
    // exactly one, one over, and several windows with a partial one at the end.
    for (const DWORD fileSize : {0u, 1u, kWindow - 1, kWindow, kWindow + 1, 3 * kWindow + 123}) {
        std::vector<std::uint8_t> bytes(fileSize);
        // With i * 7 alone the bytes would repeat every 256, and a read misplaced by that much
        // would pass unseen. The added i / 251 makes bytes 256 apart differ.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        WriteHostFile(device_.Host("window.bin"), bytes);
        FileIoObject file;
        ASSERT_EQ(file.Open(u"\\window.bin", GENERIC_READ, OPEN_EXISTING), ZEP_RC_OK);
        // The size may come from the window; taking it moves no position.
        std::uint8_t first = 0;
        // A file of 0 or 1 bytes has no second byte for the read after GetSize, so the check needs
        // at least two.
        if (fileSize > 1) {
            ASSERT_EQ(file.Read(&first, 1), ZEP_RC_OK);
        }
        DWORD size = 0;
        ASSERT_EQ(file.GetSize(&size), ZEP_RC_OK);
        EXPECT_EQ(size, fileSize);
        if (fileSize > 1) {
            ASSERT_EQ(file.Read(&first, 1), ZEP_RC_OK);
            EXPECT_EQ(first, bytes[1]) << "size " << fileSize;
        }
        struct Read {
            DWORD offset, length;
        };
        // All rows run on one open file, so each read meets the window as the rows before left it,
        // and the order is part of the test: {8, 64} goes back after a read at the window's end.
        // The last offset lies 16 bytes below the 32-bit limit, where adding a length of 16 or
        // more wraps to a small number.
        const Read reads[] = {{0, 8},          {0, 1024},          {1024, 1024},     {kWindow - 10, 64},
                              {kWindow, 64},   {8, 64},            {fileSize, 16},   {fileSize + 5, 16},
                              {0, kWindow},    {100, kWindow},     {0, kWindow + 1}, {2 * kWindow, 4096},
                              {fileSize / 2, 1}, {0xFFFFFFF0u, 8}};
        // Sized for the longest read in the table, kWindow + 1, which is also longer than the
        // window itself.
        std::vector<std::uint8_t> buffer(kWindow + 1);
        for (const Read& r : reads) {
            // A value no read here should give, so that a count left unwritten shows up.
            DWORD count = 12345;
            ASSERT_EQ(file.ReadAt(r.offset, buffer.data(), r.length, &count), ZEP_RC_OK)
                << "size " << fileSize << ", " << r.offset << "+" << r.length;
            // The end is tested first because the unsigned subtraction would wrap for an offset
            // past it. For a file of kWindow + 1 bytes, a read of 64 at kWindow gives min(64, 1) =
            // 1.
            const DWORD expected = r.offset >= fileSize ? 0 : std::min(r.length, fileSize - r.offset);
            ASSERT_EQ(count, expected) << "size " << fileSize << ", " << r.offset << "+" << r.length;
            // With nothing read, the offset may lie beyond the vector, where forming an iterator
            // is not allowed; the start stands in for it.
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + count, bytes.begin() + (count ? r.offset : 0)))
                << "size " << fileSize << ", " << r.offset << "+" << r.length;
            // Only where a byte is left to read. This read also moves the position on, so the next
            // row does not start from where the last one ended.
            if (r.offset + count < fileSize) {
                std::uint8_t next = 0;
                ASSERT_EQ(file.Read(&next, 1), ZEP_RC_OK);
                EXPECT_EQ(next, bytes[r.offset + count]) << "the position follows the read";
            }
            ASSERT_EQ(file.GetSize(&size), ZEP_RC_OK);
            EXPECT_EQ(size, fileSize) << "after " << r.offset << "+" << r.length;
        }
    }
}

TEST_F(FileIoObjectTest, WritesAndTruncates) {
    FileIoObject file;
    ASSERT_EQ(file.Open(u"\\out.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS), ZEP_RC_OK);
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    DWORD count = 0;
    ASSERT_EQ(file.WriteAt(0, data, 8, &count), ZEP_RC_OK);
    EXPECT_EQ(count, 8u);
    // Goes on at position 8, after the write at 0, and so makes the file 8 + 4 = 12 bytes long.
    // The refused empty write that follows does not change that.
    ASSERT_EQ(file.Write(data, 4), ZEP_RC_OK);
    EXPECT_EQ(file.WriteAt(0, data, 0, &count), ZEP_RC_BAD_ARGUMENT);
    DWORD size = 0;
    ASSERT_EQ(file.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 12u);
    ASSERT_EQ(file.SetSize(5), ZEP_RC_OK);
    ASSERT_EQ(file.GetSize(&size), ZEP_RC_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(file.Close(), ZEP_RC_OK);
    EXPECT_FALSE(file.IsOpen());
    // Measured on the host after Close, so the cut has reached the file itself and not just the
    // object's idea of its size.
    EXPECT_EQ(std::filesystem::file_size(device_.Host("out.bin")), 5u);
    EXPECT_EQ(file.GetSize(&size), ZEP_RC_IO_FAILURE) << "closed";
}

TEST_F(FileIoObjectTest, OpenGivesTheSystemErrorOrAccessDenied) {
    FileIoObject file;
    // System error codes are unsigned while Open returns an int, hence the cast. A missing file
    // and a missing folder on the way to it give different codes.
    EXPECT_EQ(file.Open(u"\\missing.bin", GENERIC_READ, OPEN_EXISTING), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(file.Open(u"\\no\\such\\folder\\x.bin", GENERIC_READ, OPEN_EXISTING),
              static_cast<int>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(file.IsOpen());

    // A read-only file refuses writers, whoever runs the test.
    WriteHostFile(device_.Host("locked.bin"), {1, 2, 3});
    ASSERT_TRUE(SetFileAttributesW(u"\\locked.bin", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(file.Open(u"\\locked.bin", GENERIC_WRITE, OPEN_EXISTING), ZEP_RC_ACCESS_DENIED);
    // Reading is still allowed, and the object that failed to open several times can be used
    // again.
    EXPECT_EQ(file.Open(u"\\locked.bin", GENERIC_READ, OPEN_EXISTING), ZEP_RC_OK);
}

class CreateIfNeededTest : public ::testing::Test {
protected:
    // Asks the host directly, so a folder counts only if it really exists there.
    bool IsFolder(const std::string& relative) {
        return std::filesystem::is_directory(device_.Host(relative));
    }
    zep::testing::TempDevice device_;
};

TEST_F(CreateIfNeededTest, CreatesEveryMissingLevel) {
    std::filesystem::create_directory(device_.Host("a"));
    // The first level is there already, so only b and c have to be made.
    EXPECT_TRUE(CreateIfNeeded(u"\\a\\b\\c"));
    EXPECT_TRUE(IsFolder("a/b/c"));

    // Eleven levels, none of them present.
    EXPECT_TRUE(CreateIfNeeded(u"\\x\\y\\z\\w\\v\\u\\t\\s\\r\\q\\p"));
    EXPECT_TRUE(IsFolder("x/y/z/w/v/u/t/s/r/q/p"));
    EXPECT_TRUE(CreateIfNeeded(u"\\m/n/o")) << "'/' separates too";
    EXPECT_TRUE(IsFolder("m/n/o"));
    // The separator at the end must not count as one more level with an empty name.
    EXPECT_TRUE(CreateIfNeeded(u"\\trail\\ing\\"));
    EXPECT_TRUE(IsFolder("trail/ing"));
}

TEST_F(CreateIfNeededTest, AnExistingFolderIsLeftAsItIs) {
    std::filesystem::create_directories(device_.Host("keep/inner"));
    WriteHostFile(device_.Host("keep/inner/file.txt"), {1});
    EXPECT_TRUE(CreateIfNeeded(u"\\keep\\inner"));
    EXPECT_TRUE(std::filesystem::exists(device_.Host("keep/inner/file.txt")));
}

TEST_F(CreateIfNeededTest, ProcessesMakingTheSameTreeAtOnceAllSucceed) {
    // Each round races eight processes on a fresh tree, so that some of them find a level made
    // by another between their check and their create.
    for (int round = 0; round < 20; ++round) {
        // A new top folder for each round, since a tree left by the round before would leave
        // nothing to race for.
        const std::u16string tree = zep::WideFormat(u"\\race%d\\one\\two\\three\\four", round);
        const int succeeded = zep::testing::RunAtOnceInChildren(
            8, [&](int) { return CreateIfNeeded(tree.c_str()); });
        // A process that loses the race for a level must take the folder it then finds as success,
        // or fewer than 8 would report it.
        EXPECT_EQ(succeeded, 8) << "round " << round;
        EXPECT_TRUE(IsFolder("race" + std::to_string(round) + "/one/two/three/four"));
    }
}

TEST_F(CreateIfNeededTest, RefusesFilesInTheWayAndPathsTooLong) {
    WriteHostFile(device_.Host("file"), {1});
    // A file under the wanted name is a failure both as the last level and as a level on the way.
    EXPECT_FALSE(CreateIfNeeded(u"\\file"));
    EXPECT_FALSE(CreateIfNeeded(u"\\file\\below"));
    EXPECT_FALSE(CreateIfNeeded(nullptr));
    EXPECT_FALSE(CreateIfNeeded(u""));

    // 259 characters is the longest path; a longer one creates nothing.
    std::u16string path = u"\\deep";
    while (path.size() + 10 <= 259) path += u"\\012345678";
    // Four more characters on the last name bring the path to exactly 259.
    path.resize(259, u'x');
    EXPECT_TRUE(CreateIfNeeded(path.c_str()));
    std::u16string tooLong = path + u"y";
    // Swaps the 5 characters of \deep for the 6 of \other, which gives 261. With a top folder of
    // its own, the check below shows that not even the first level was made before the refusal.
    EXPECT_FALSE(CreateIfNeeded((u"\\other" + tooLong.substr(5)).c_str()));
    EXPECT_FALSE(IsFolder("other"));
}

}  // namespace
