/*
 * Drives the layer's Win32-style file calls against a temporary device tree and checks both sides:
 * the returned value with GetLastError, and what the host file system holds afterwards. Device
 * paths go in through the API with backslashes, while device_.Host gives the host path of the same
 * entry, so host helpers can prepare files and inspect results without using the calls under test.
 * Many paths differ from the stored name only in letter case, because lookups must ignore case
 * while the host entry keeps its spelling. The last error is one shared value, so it has to be
 * read before another layer call can replace it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <dirent.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "file_test_support.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::HostExists;
using zep::testing::HostMode;
using zep::testing::OpenDevice;
using zep::testing::ReadAll;
using zep::testing::ReadHostFile;
using zep::testing::TempDevice;
using zep::testing::WriteHostFile;

// GoogleTest builds a new fixture object for every test, so device_ and its files are not shared
// between tests.
class FileApiTest : public ::testing::Test {
protected:
    // The folder must exist first: creating a file under a missing folder fails with
    // ERROR_PATH_NOT_FOUND.
    void SetUp() override { std::filesystem::create_directories(device_.Host("Temp")); }
    TempDevice device_;
};

// One row holds the state before the open, the disposition, and the expected outcome. The error is
// compared for successful opens too, since some of them report ERROR_ALREADY_EXISTS. An empty
// contentAfter means an empty file, which differs from nullptr.
struct CreationCase {
    bool exists;
    DWORD creation;
    bool opens;
    DWORD error;
    const char* contentAfter;  // nullptr: no file
};

TEST_F(FileApiTest, CreationDispositionsAndTheirLastErrors) {
    const CreationCase cases[] = {
        {false, CREATE_NEW, true, ERROR_SUCCESS, ""},
        {true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        {false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {true, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
        {false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {true, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "creation " << c.creation << " exists " << c.exists);
        std::string host = device_.Host("Temp/file.dat");
        // The whole folder goes, so a file left by the previous row cannot turn a "missing" row
        // into an "existing" one.
        std::filesystem::remove_all(device_.Host("Temp"));
        std::filesystem::create_directories(device_.Host("Temp"));
        if (c.exists) WriteHostFile(host, "old");
        // No row expects this value, so a call that leaves the last error untouched fails the
        // check. Rows with ERROR_SUCCESS thus prove that success clears it.
        SetLastError(12345);
        zep::UniqueHandle file =
            OpenDevice(u"\\Temp\\file.dat", GENERIC_READ | GENERIC_WRITE, 0, c.creation);
        EXPECT_EQ(file.valid(), c.opens);
        // Read before the handle is closed, so that closing cannot change it. For an existing
        // file, CREATE_ALWAYS opens, reports ERROR_ALREADY_EXISTS and turns "old" into "".
        EXPECT_EQ(GetLastError(), c.error);
        file.reset();
        if (c.contentAfter == nullptr) {
            EXPECT_FALSE(HostExists(host));
        } else {
            EXPECT_EQ(ReadHostFile(host), c.contentAfter);
        }
    }
}

TEST_F(FileApiTest, OpenFailuresNameTheirCause) {
    std::filesystem::create_directories(device_.Host("Temp/Folder"));
    // A missing folder gives ERROR_PATH_NOT_FOUND whatever the disposition, and a folder opened as
    // a file gives ERROR_ACCESS_DENIED. The values 0 and 6 lie just outside the valid
    // dispositions, which run from CREATE_NEW (1) to TRUNCATE_EXISTING (5).
    struct {
        const char16_t* path;
        DWORD creation;
        DWORD error;
    } cases[] = {
        {u"\\Missing\\file.dat", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"\\Missing\\file.dat", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"\\Temp\\Folder", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\Temp\\Folder", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"\\", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\Temp\\x.dat", 0, ERROR_INVALID_PARAMETER},
        {u"\\Temp\\x.dat", 6, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.path));
        // The returned temporary is destroyed before the next line runs, so destroying an empty
        // handle must leave the last error alone.
        EXPECT_FALSE(OpenDevice(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.creation));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(FileApiTest, CreatedFilesAndFoldersArePrivateAndNotInherited) {
    zep::UniqueHandle file = OpenDevice(u"\\Temp\\private.dat", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(file);
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\Private", nullptr));
    // The comparison is exact: any group, other or special bit in the mode fails it. The folder
    // has the extra owner execute bit because it is needed to enter a folder.
    EXPECT_EQ(HostMode(device_.Host("Temp/private.dat")), 0600u);
    EXPECT_EQ(HostMode(device_.Host("Temp/Private")), 0700u);

    // Every descriptor the layer holds on the file is closed on exec.
    std::string target = std::filesystem::canonical(device_.Host("Temp/private.dat")).string();
    // The API gives no descriptor for a handle, so the test finds it by its link in /proc/self/fd.
    // The target was made canonical because those links hold resolved paths, and a symlink in the
    // temporary path would otherwise prevent a match.
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto link = std::filesystem::read_symlink(entry.path(), ec);
        // Descriptors for other files, and links that can no longer be read, are skipped.
        if (ec || link.string() != target) continue;
        int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        ++found;
    }
    // Without this check the test would pass when no descriptor matched and nothing was examined.
    EXPECT_GE(found, 1);
}

TEST_F(FileApiTest, ReadWriteSeekSizeAndEnd) {
    zep::UniqueHandle file =
        OpenDevice(u"\\Temp\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(file);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file.get(), "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file.get(), &high), 10u);
    EXPECT_EQ(high, 0u);

    // Four bytes back from the end of ten is position 6, so the next read starts at "6789".
    EXPECT_EQ(SetFilePointer(file.get(), -4, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    // Sixteen bytes are asked for and four remain: a short read is a success, and done tells how
    // many bytes are valid.
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "6789");
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 0u);

    // Position 2 plus 3 gives 5. SetEndOfFile cuts at the current pointer, so the size drops from
    // 10 to 5.
    EXPECT_EQ(SetFilePointer(file.get(), 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(SetFilePointer(file.get(), 3, nullptr, FILE_CURRENT), 5u);
    ASSERT_TRUE(SetEndOfFile(file.get()));
    EXPECT_EQ(GetFileSize(file.get(), nullptr), 5u);

    // Before the start: refused, the position stays.
    EXPECT_EQ(SetFilePointer(file.get(), -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // INVALID_SET_FILE_POINTER can also be the low half of a valid large position, so callers need
    // the last error to tell a failure from a result.
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    // A move by 0 from the current position changes nothing and so reads the pointer. The refused
    // move would have led to 5 - 6 = -1.
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_CURRENT), 5u);

    // Beyond 4 GiB through the high part (a sparse file).
    LONG moveHigh = 1;
    // High part 1 and low part 16 make 4294967296 + 16 = 4294967312. The low half is returned and
    // the high half is written back through moveHigh.
    EXPECT_EQ(SetFilePointer(file.get(), 16, &moveHigh, FILE_BEGIN), 16u);
    EXPECT_EQ(moveHigh, 1);
    // The same call also extends: the file grows from 5 bytes to the pointer, and GetFileSize
    // splits the new size into 16 and 1.
    ASSERT_TRUE(SetEndOfFile(file.get()));
    EXPECT_EQ(GetFileSize(file.get(), &high), 16u);
    EXPECT_EQ(high, 1u);
    EXPECT_TRUE(FlushFileBuffers(file.get()));
}

// Threads that share one handle share its file pointer: every write lands after the one
// before it, none over another, and each read takes bytes no other read took.
TEST_F(FileApiTest, ThreadsSharingAHandleShareItsFilePointer) {
    zep::UniqueHandle file =
        OpenDevice(u"\\Temp\\shared.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(file);
    constexpr int kThreads = 4;
    constexpr int kRecords = 2000;
    constexpr DWORD kRecordBytes = 16;
    // Starts one thread per index and joins them all before returning. The bodies may therefore
    // capture locals by reference, and the checks after each run see finished work.
    auto run = [&](auto body) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
        for (auto& thread : threads) thread.join();
    };
    run([&](int t) {
        char record[kRecordBytes];
        std::memset(record, 'a' + t, sizeof(record));
        DWORD done = 0;
        for (int i = 0; i < kRecords; ++i) WriteFile(file.get(), record, sizeof(record), &done, nullptr);
    });
    // 4 threads times 2000 records of 16 bytes is 128000. If two writes took the same position,
    // one would cover the other and the file would end up shorter.
    EXPECT_EQ(GetFileSize(file.get(), nullptr), DWORD{kThreads * kRecords * kRecordBytes});

    // The writes left the shared pointer at the end, where every reader would stop at once.
    ASSERT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
    std::atomic<DWORD> taken{0};
    // Each thread has its own record and done; only the handle and the atomic total are shared. A
    // thread stops when a read yields nothing.
    run([&](int) {
        char record[kRecordBytes];
        DWORD done = 0;
        while (ReadFile(file.get(), record, sizeof(record), &done, nullptr) && done > 0) taken += done;
    });
    // Bytes handed to two readers would push the total above 128000, and bytes skipped by all of
    // them would leave it below.
    EXPECT_EQ(taken.load(), DWORD{kThreads * kRecords * kRecordBytes});
}

TEST_F(FileApiTest, HandlesOnlyDoWhatTheirAccessAllows) {
    WriteHostFile(device_.Host("Temp/a.txt"), "abc");
    // Both opens share reading and writing because they are held together, and each must tolerate
    // the other's access. The failures below then come from the access of the handle, not from
    // sharing.
    zep::UniqueHandle reader = OpenDevice(u"\\Temp\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    zep::UniqueHandle writer = OpenDevice(u"\\Temp\\a.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(writer);
    DWORD done;
    char buffer[4];
    EXPECT_FALSE(WriteFile(reader.get(), "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(reader.get()));
    EXPECT_FALSE(ReadFile(writer.get(), buffer, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A closed or made-up handle is no file.
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7777), buffer, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, FileTimesRoundTrip) {
    zep::UniqueHandle file = OpenDevice(u"\\Temp\\t.dat", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(file);
    // 2009-03-03 12:00:00 UTC, to the 100 ns.
    FILETIME write = zep::U64ToFileTime(128805840000000000ULL + 1234567);
    // Null for the creation and access times leaves those unset by this call; only the last write
    // time is given.
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &write));
    FILETIME creation, access, got;
    ASSERT_TRUE(GetFileTime(file.get(), &creation, &access, &got));
    // The added 1234567 units of 100 ns are 0.1234567 s. Storing whole microseconds would lose the
    // final 7 and fail here.
    EXPECT_EQ(zep::FileTimeToU64(got), zep::FileTimeToU64(write));
    WIN32_FILE_ATTRIBUTE_DATA data;
    // The file is still open with no sharing, yet its attributes can be queried by name, here in
    // another letter case.
    ASSERT_TRUE(GetFileAttributesExW(u"\\temp\\T.DAT", GetFileExInfoStandard, &data));
    EXPECT_EQ(zep::FileTimeToU64(data.ftLastWriteTime), zep::FileTimeToU64(write));
    EXPECT_EQ(data.nFileSizeLow, 0u);
}

TEST_F(FileApiTest, AttributesReadOnlyHiddenAndFolders) {
    WriteHostFile(device_.Host("Temp/plain.txt"), "12345");
    WriteHostFile(device_.Host("Temp/.hidden"), "");
    std::filesystem::create_directories(device_.Host("Temp/Sub"));
    // FILE_ATTRIBUTE_NORMAL stands alone and means that no other attribute applies. A host name
    // with a leading dot reports as hidden instead.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\plain.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\.hidden"), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\sub"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
    // A missing last part gives ERROR_FILE_NOT_FOUND, while a missing folder on the way gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"\\None\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(u"\\Temp\\plain.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);

    // Read-only holds against writers and deletes, even for a process running as root.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\plain.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\plain.txt"), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(OpenDevice(u"\\Temp\\plain.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // CREATE_ALWAYS would empty the file, so the refusal has to come before any truncation; the
    // host content read next proves that it does.
    EXPECT_FALSE(OpenDevice(u"\\Temp\\plain.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/plain.txt")), "12345");
    EXPECT_FALSE(DeleteFileW(u"\\Temp\\plain.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The temporary handle closes at the end of this statement, so its zero share mode does not
    // block the calls below.
    EXPECT_TRUE(OpenDevice(u"\\Temp\\plain.txt", GENERIC_READ, 0, OPEN_EXISTING));
    // Setting FILE_ATTRIBUTE_NORMAL clears the read-only state, after which both the write open
    // and the delete succeed.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\plain.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(OpenDevice(u"\\Temp\\plain.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
    EXPECT_TRUE(DeleteFileW(u"\\Temp\\plain.txt"));
}

// The share mode given to the open, and whether a delete by name succeeds while that handle is
// held.
struct DeleteCase {
    DWORD share;
    bool deletes;
};

TEST_F(FileApiTest, DeleteOfAnOpenFileNeedsEveryOpenToShareDelete) {
    const DeleteCase cases[] = {
        {0, false},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {FILE_SHARE_DELETE, true},
        {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        WriteHostFile(device_.Host("Temp/open.txt"), "kept");
        zep::UniqueHandle file = OpenDevice(u"\\Temp\\open.txt", GENERIC_READ, c.share, OPEN_EXISTING);
        ASSERT_TRUE(file);
        EXPECT_EQ(DeleteFileW(u"\\Temp\\open.txt"), c.deletes ? TRUE : FALSE);
        // A permitted delete removes the host name at once, although the handle is still open.
        EXPECT_EQ(HostExists(device_.Host("Temp/open.txt")), !c.deletes);
        if (!c.deletes) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_EQ(ReadAll(file.get()), "kept");  // the handle goes on reading either way
        file.reset();
        // Clears the file that a refused delete left behind. Where the delete worked there is
        // nothing to remove, which std::filesystem::remove does not treat as an error.
        std::filesystem::remove(device_.Host("Temp/open.txt"));
    }
    // Once closed, the file deletes; a missing one names its cause.
    WriteHostFile(device_.Host("Temp/open.txt"), "x");
    EXPECT_TRUE(DeleteFileW(u"\\TEMP\\OPEN.TXT"));
    EXPECT_FALSE(DeleteFileW(u"\\Temp\\open.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // DeleteFileW is for files only, so a folder is refused with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(DeleteFileW(u"\\Temp"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, MoveFailsOntoAnExistingTarget) {
    WriteHostFile(device_.Host("Temp/a.txt"), "a");
    WriteHostFile(device_.Host("Temp/b.txt"), "b");
    // B.TXT names the existing b.txt, so a target in another letter case still counts as taken.
    // MoveFileExW without flags behaves the same way.
    EXPECT_FALSE(MoveFileW(u"\\Temp\\a.txt", u"\\Temp\\B.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileExW(u"\\Temp\\a.txt", u"\\Temp\\b.txt", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/a.txt")), "a");
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/b.txt")), "b");

    EXPECT_TRUE(MoveFileW(u"\\Temp\\a.txt", u"\\Temp\\c.txt"));
    EXPECT_FALSE(HostExists(device_.Host("Temp/a.txt")));
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/c.txt")), "a");
    EXPECT_FALSE(MoveFileW(u"\\Temp\\a.txt", u"\\Temp\\d.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A change of case alone renames the entry.
    EXPECT_TRUE(MoveFileW(u"\\Temp\\c.txt", u"\\Temp\\C.TXT"));
    // The host helpers compare names exactly, so this pair of checks relies on a host file system
    // that distinguishes case.
    EXPECT_TRUE(HostExists(device_.Host("Temp/C.TXT")));
    EXPECT_FALSE(HostExists(device_.Host("Temp/c.txt")));

    // Folders move too.
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\Dir", nullptr));
    EXPECT_TRUE(MoveFileW(u"\\Temp\\Dir", u"\\Moved"));
    EXPECT_EQ(GetFileAttributesW(u"\\Moved"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileApiTest, MoveFileExReplacesTheTarget) {
    WriteHostFile(device_.Host("Temp/new.dat"), "new");
    WriteHostFile(device_.Host("Temp/Settings.dat"), "old");
    // The target lookup finds Settings.dat. Its content becomes "new" while the entry keeps its
    // old spelling rather than the one passed here.
    EXPECT_TRUE(MoveFileExW(u"\\Temp\\new.dat", u"\\Temp\\settings.DAT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(HostExists(device_.Host("Temp/new.dat")));
    // The existing entry is replaced, not joined by a second one in another case.
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/Settings.dat")), "new");
    EXPECT_FALSE(HostExists(device_.Host("Temp/settings.DAT")));

    // An open target or source that does not share delete stays as it is.
    WriteHostFile(device_.Host("Temp/next.dat"), "next");
    {
        // Holds the target open; the next block holds the source instead. Each handle closes with
        // its block, so the same replacement can succeed further down.
        zep::UniqueHandle held = OpenDevice(u"\\Temp\\Settings.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(held);
        EXPECT_FALSE(MoveFileExW(u"\\Temp\\next.dat", u"\\Temp\\Settings.dat", MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    {
        zep::UniqueHandle held = OpenDevice(u"\\Temp\\next.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(held);
        EXPECT_FALSE(MoveFileW(u"\\Temp\\next.dat", u"\\Temp\\other.dat"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Neither refused move may have altered the target.
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/Settings.dat")), "new");
    EXPECT_TRUE(MoveFileExW(u"\\Temp\\next.dat", u"\\Temp\\Settings.dat", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/Settings.dat")), "next");
    // A folder is never replaced.
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\Dir", nullptr));
    EXPECT_FALSE(MoveFileExW(u"\\Temp\\Settings.dat", u"\\Temp\\Dir", MOVEFILE_REPLACE_EXISTING));
}

TEST_F(FileApiTest, CopyFile) {
    // The "end" marker after 100000 equal bytes makes a copy that loses its tail differ from the
    // source.
    WriteHostFile(device_.Host("Temp/src.bin"), std::string(100000, 'x') + "end");
    WriteHostFile(device_.Host("Temp/dst.bin"), "old");
    // TRUE means fail if the target exists, so "old" must survive. With FALSE below, the copy to
    // DST.bin overwrites dst.bin.
    EXPECT_FALSE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\dst.bin", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/dst.bin")), "old");
    EXPECT_TRUE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\DST.bin", FALSE));
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/dst.bin")), ReadHostFile(device_.Host("Temp/src.bin")));

    // The copy keeps the read-only attribute and the last write time.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\src.bin", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\ro.bin", TRUE));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\ro.bin"), FILE_ATTRIBUTE_READONLY);
    WIN32_FILE_ATTRIBUTE_DATA a, b;
    ASSERT_TRUE(GetFileAttributesExW(u"\\Temp\\src.bin", GetFileExInfoStandard, &a));
    ASSERT_TRUE(GetFileAttributesExW(u"\\Temp\\ro.bin", GetFileExInfoStandard, &b));
    EXPECT_EQ(zep::FileTimeToU64(a.ftLastWriteTime), zep::FileTimeToU64(b.ftLastWriteTime));

    // Onto itself: refused, and the file is whole.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\src.bin", FILE_ATTRIBUTE_NORMAL));
    // The read-only attribute was cleared first, so it cannot be the reason for the refusal.
    // Truncating the target before noticing that it is the source would destroy the data, hence
    // the size check of 100000 + 3 bytes.
    EXPECT_FALSE(CopyFileW(u"\\Temp\\src.bin", u"\\temp\\SRC.bin", FALSE));
    EXPECT_EQ(ReadHostFile(device_.Host("Temp/src.bin")).size(), 100003u);
    EXPECT_FALSE(CopyFileW(u"\\Temp\\none.bin", u"\\Temp\\x.bin", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileApiTest, Folders) {
    EXPECT_TRUE(CreateDirectoryW(u"\\Temp\\A", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"\\temp\\a", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(u"\\", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last level is created; B is missing, so C fails.
    EXPECT_FALSE(CreateDirectoryW(u"\\Temp\\B\\C", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    WriteHostFile(device_.Host("Temp/A/f.txt"), "f");
    // A folder must be empty before it can be removed, and a file passed to RemoveDirectoryW fails
    // with ERROR_DIRECTORY. Once f.txt is deleted, the removal works.
    EXPECT_FALSE(RemoveDirectoryW(u"\\Temp\\A"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW(u"\\Temp\\A\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(u"\\Temp\\A\\f.txt"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\TEMP\\a"));
    EXPECT_FALSE(HostExists(device_.Host("Temp/A")));
    EXPECT_FALSE(RemoveDirectoryW(u"\\"));
}

TEST_F(FileApiTest, TemporaryNames) {
    WCHAR path[MAX_PATH];
    ASSERT_EQ(GetTempPathW(MAX_PATH, path), 6u);
    EXPECT_EQ(std::u16string(path), u"\\Temp\\");
    // On success the count leaves out the terminator, giving 6; when the buffer is too small it
    // includes it, giving 7.
    EXPECT_EQ(GetTempPathW(3, path), 7u);  // too small: the size needed

    WCHAR first[MAX_PATH], second[MAX_PATH];
    // With number 0 the call chooses a number and creates the file, so two calls must give
    // different names. One folder has a trailing backslash and the other has none; both must yield
    // a single separator.
    UINT a = GetTempFileNameW(u"\\Temp", u"ztbx", 0, first);
    UINT b = GetTempFileNameW(u"\\Temp\\", u"ztb", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    for (const WCHAR* name : {first, second}) {
        std::u16string text(name);
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(text.rfind(u"\\Temp\\ztb", 0), 0u) << zep::WideToUtf8(text);
        EXPECT_EQ(text.substr(text.size() - 4), u".tmp");
        EXPECT_EQ(GetFileAttributesW(name), FILE_ATTRIBUTE_NORMAL);  // made, empty
    }
    WCHAR given[MAX_PATH];
    // A nonzero number is used as given, in hexadecimal: 0x1A2B becomes "1A2B" in the name, and no
    // file is created.
    EXPECT_EQ(GetTempFileNameW(u"\\Temp", u"ztb", 0x1A2B, given), 0x1A2Bu);
    EXPECT_EQ(std::u16string(given), u"\\Temp\\ztb1A2B.tmp");
    EXPECT_EQ(GetFileAttributesW(given), INVALID_FILE_ATTRIBUTES);  // not made
    // A number whose low 16 bits are 0 still succeeds: the answer is the number given.
    EXPECT_EQ(GetTempFileNameW(u"\\Temp", u"ztb", 0x10000, given), 0x10000u);
    // The low 16 bits of 0x10000 are 0 and add no digits, so the prefix is followed directly by
    // the extension.
    EXPECT_EQ(std::u16string(given), u"\\Temp\\ztb.tmp");
    EXPECT_EQ(GetTempFileNameW(u"\\NoSuchFolder", u"ztb", 0, given), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// One row covers a whole stream session: prepare, open, write, read back, close. A null write
// skips the writing step.
struct StdioCase {
    const char16_t* mode;
    const char* before;  // nullptr: no file
    bool opens;
    const char* write;   // written at the start (after the open's positioning)
    const char* read;    // expected when reading from the start afterwards (nullptr: skip)
    const char* after;   // host content after fclose (nullptr: no file)
};

TEST_F(FileApiTest, WideStdioModes) {
    // In "a+b", "two" lands after "one" and reads back as "onetwo"; in "rb+", "J" replaces only
    // the first byte of "hello". The modes "x" and "" are refused and leave the file untouched.
    const StdioCase cases[] = {
        {u"rb", "hello", true, nullptr, "hello", "hello"},
        {u"rb", nullptr, false, nullptr, nullptr, nullptr},
        {u"r", "text", true, nullptr, "text", "text"},
        {u"wb", "old content", true, "new", nullptr, "new"},
        {u"wb", nullptr, true, "made", nullptr, "made"},
        {u"w", nullptr, true, "line", nullptr, "line"},
        {u"wb+", "old", true, "fresh", "fresh", "fresh"},
        {u"w+b", nullptr, true, "fresh", "fresh", "fresh"},
        {u"ab", "one", true, "two", nullptr, "onetwo"},
        {u"ab", nullptr, true, "two", nullptr, "two"},
        {u"a+b", "one", true, "two", "onetwo", "onetwo"},
        {u"rb+", "hello", true, "J", "Jello", "Jello"},
        {u"r+b", "hello", true, "Y", "Yello", "Yello"},
        {u"rb+", nullptr, false, nullptr, nullptr, nullptr},
        {u"x", "keep", false, nullptr, nullptr, "keep"},
        {u"", "keep", false, nullptr, nullptr, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.mode) + (c.before ? " existing" : " missing"));
        std::string host = device_.Host("Temp/stdio.dat");
        std::filesystem::remove_all(device_.Host("Temp"));
        std::filesystem::create_directories(device_.Host("Temp"));
        if (c.before) WriteHostFile(host, c.before);
        std::FILE* file = _wfopen(u"\\temp\\stdio.dat", c.mode);
        ASSERT_EQ(file != nullptr, c.opens);
        if (file != nullptr) {
            if (c.write) {
                ASSERT_EQ(std::fwrite(c.write, 1, std::strlen(c.write), file), std::strlen(c.write));
            }
            if (c.read) {
                // C requires a flush or a reposition between writing and reading on an update
                // stream. The rewind then makes the read cover the whole file, not just what
                // follows the write.
                std::fflush(file);
                std::rewind(file);
                char buffer[64] = {};
                std::size_t got = std::fread(buffer, 1, sizeof(buffer), file);
                EXPECT_EQ(std::string(buffer, got), c.read);
            }
            // Closing writes out buffered data, so the host content is compared only after this.
            std::fclose(file);
        }
        if (c.after) {
            EXPECT_EQ(ReadHostFile(host), c.after);
        } else {
            EXPECT_FALSE(HostExists(host));
        }
    }
}

TEST_F(FileApiTest, WideStdioTakesPartInSharing) {
    WriteHostFile(device_.Host("Temp/log.dat"), "log");
    std::FILE* log = _wfopen(u"\\Temp\\log.dat", u"rb+");
    ASSERT_NE(log, nullptr);
    // Shared for reading and writing, as the device's runtime did; not for an exclusive open.
    EXPECT_TRUE(OpenDevice(u"\\Temp\\log.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    // A zero share mode tolerates no other open, and the stream still holds the file.
    EXPECT_FALSE(OpenDevice(u"\\Temp\\log.dat", GENERIC_READ, 0, OPEN_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    {
        // The reverse case: while an exclusive handle is held, _wfopen must return null.
        zep::UniqueHandle exclusive = OpenDevice(u"\\Temp\\other.dat", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(exclusive);
        EXPECT_EQ(_wfopen(u"\\Temp\\other.dat", u"rb"), nullptr);
    }
    std::fclose(log);
    // Closing the stream must also end its part in sharing, or this exclusive open would still
    // fail.
    EXPECT_TRUE(OpenDevice(u"\\Temp\\log.dat", GENERIC_READ, 0, OPEN_EXISTING));
}

}  // namespace
