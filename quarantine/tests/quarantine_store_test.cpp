/*
 * Drives adds, searches, restores and deletes through IQuarantine on a temporary device and checks
 * both the results and the bytes left on disk. Fixture tests start with \Backup as the store's
 * folder and an existing \Src; the folder tests make their own device and object. Expected content
 * is rebuilt with Scrambled and BuildTrailer rather than taken from the writer. Trouble is brought
 * in from outside, by a file size limit, failing allocations, a file where a folder should be, and
 * threads or processes adding at once.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "zep/testing/failing_allocator.h"
#include "zep/testing/forked_children.h"
#include "quarantine_fixture.h"
#include "quarantine_trailer.h"
#include "zep/engine/scrambler.h"

namespace zep::quarantine::testing {
namespace {

// Runs the whole buffer through in one call from state 0. The writer works in pieces, so equal
// bytes also show that it carries the state from one piece to the next instead of starting afresh.
Bytes Scrambled(Bytes bytes, int direction) {
    std::uint8_t state = 0;
    ScrambleBytes(bytes.data(), static_cast<DWORD>(bytes.size()), direction, state);
    return bytes;
}

TEST_F(QuarantineTest, AddWritesScrambledContentAndTrailerAndKeepsTheSource) {
    const Bytes content = Pattern(1300);  // more than two pieces of 512
    const std::u16string ztq = AddFile(u"\\Src\\game.exe", content, u"Worm.Test");
    ASSERT_FALSE(ztq.empty());

    const auto stored = ReadDeviceFile(ztq);
    ASSERT_TRUE(stored);
    // SCRAMBLE_TO_PLAIN is the direction the writer applies when it stores; SCRAMBLE_TO_STORED
    // turns the stored bytes back. The two must not be swapped here to suit their names.
    Bytes expected = Scrambled(content, SCRAMBLE_TO_PLAIN);
    // 9 and 13 are the lengths of the two texts in characters, without a terminator, and 1300 is
    // the content size. They must change together with the literals.
    const Bytes trailer = BuildTrailer(u"Worm.Test", 9, u"\\Src\\game.exe", 13, 1300);
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(*stored, expected);
    EXPECT_EQ(ReadDeviceFile(u"\\Src\\game.exe"), content);

    QuarantineInfo info;
    ASSERT_EQ(Q()->GetInfo(ztq.c_str(), &info), S_OK);
    EXPECT_EQ(Narrow(info.sourcePath), "\\Src\\game.exe");
    EXPECT_EQ(Narrow(info.quarantineFile), Narrow(ztq));
    EXPECT_EQ(Narrow(info.info), "Worm.Test");
    EXPECT_EQ(info.fileSize, 1300u);
    // The time reported is that of the .ztq, not of the source, and both halves of it are
    // compared.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExW(ztq.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(info.lastWriteTime.dwLowDateTime, attributes.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(info.lastWriteTime.dwHighDateTime, attributes.ftLastWriteTime.dwHighDateTime);
}

TEST_F(QuarantineTest, LongTextsAreCutOrRefused) {
    const std::u16string info(300, u'V');
    const std::u16string ztq = AddFile(u"\\Src\\a.exe", Pattern(5), info.c_str());
    QuarantineInfo described;
    ASSERT_EQ(Q()->GetInfo(ztq.c_str(), &described), S_OK);
    // The text is cut twice: to 255 characters in the trailer and to 63 in the description. With
    // the 10 characters of \Src\a.exe the stored file has 5 + 2 * (255 + 10) + 9 = 544 bytes.
    EXPECT_EQ(std::u16string(described.info), std::u16string(63, u'V'));
    // The trailer keeps 255 characters of the info text.
    EXPECT_EQ(ReadDeviceFile(ztq)->size(), 5 + 2 * (255 + 10) + 9u);

    // A source path that the trailer cannot hold is refused before anything is written.
    const std::u16string longPath = u"\\Src\\" + std::u16string(251, u'n');
    // The prefix has 5 characters, so with 251 more the path has 256, one above the limit of 255.
    // The file need not exist, since the length is checked before the source is opened.
    EXPECT_EQ(Q()->Add(longPath.c_str(), u"V"), E_INVALIDARG);
    EXPECT_EQ(Q()->Add(nullptr, u"V"), E_INVALIDARG);
    EXPECT_EQ(FilesIn(u"\\Backup").size(), 1u);
}

TEST_F(QuarantineTest, AddOfAMissingSourceGivesTheRawCodeAndLeavesNothing) {
    // The raw code is a positive number, so FAILED() would not notice it. A caller has to compare
    // the result of Add with S_OK.
    EXPECT_EQ(Q()->Add(u"\\Src\\missing.exe", u"V"), static_cast<HRESULT>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(FilesIn(u"\\Backup").empty());
}

// A write that fails halfway (file size limit) must not pass for success: the caller would
// delete the source.
TEST_F(QuarantineTest, FailedWriteRemovesTheHalfMadeFileAndKeepsTheSource) {
    const Bytes content = Pattern(2000);
    ASSERT_TRUE(WriteDeviceFile(u"\\Src\\game.exe", content));
    // 1000 stops the copy inside its second piece, after 512 bytes have fitted. 2004 lets the 2000
    // content bytes through and stops 4 bytes into the trailer, so both writes of the add are made
    // to fail.
    struct Case {
        const char* what;
        rlim_t limit;
    } cases[] = {{"content", 1000}, {"trailer", 2000 + 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
        // error that Add can report.
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
        // again afterwards.
        limited.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const HRESULT result = Q()->Add(u"\\Src\\game.exe", u"V");
        // Limit and signal handling belong to the whole process, so both are put back before a
        // check can write output or leave the test.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);

        // Unlike an unreadable source, a failed write comes back through HRESULT_FROM_WIN32, which
        // sets the sign bit, so FAILED() holds here.
        EXPECT_TRUE(FAILED(result)) << std::hex << result;
        EXPECT_TRUE(FilesIn(u"\\Backup").empty());
        EXPECT_EQ(ReadDeviceFile(u"\\Src\\game.exe"), content);
    }
}

// An allocation that fails at any point of an add is the add's result, never an exception into
// the caller's module, and it leaves no half-made file and the source in place.
TEST_F(QuarantineTest, MemoryRunningOutDuringAnAddFailsItCleanly) {
    const Bytes content = Pattern(1500);
    ASSERT_TRUE(WriteDeviceFile(u"\\Src\\game.exe", content));
    bool added = false;
    // Each round makes a later allocation fail: the first, then the second, and so on until an add
    // succeeds. The bound of 1000 keeps a store that fails for good from looping forever; the
    // check of added after the loop reports that case.
    for (long nth = 1; nth < 1000 && !added; ++nth) {
        HRESULT result = E_UNEXPECTED;
        {
            // The inner block limits the failure to the add itself, because the checks below
            // allocate too.
            zep::testing::CFailingAllocations failing(nth, 0, zep::testing::AllocationFailure::ThatAlone);
            result = Q()->Add(u"\\Src\\game.exe", u"V");
        }
        added = result == S_OK;
        if (!added) {
            // Any result but 0 is a failure: Add gives raw Win32 codes (8 when a create runs out
            // of memory) as well as HRESULTs, and its caller keeps the source on all of them.
            EXPECT_NE(result, S_OK) << nth << ": 0x" << std::hex << result;
            // A create that runs out of memory after making its file may leave it empty behind;
            // nothing of the content may stay.
            for (const std::u16string& left : FilesIn(u"\\Backup")) {
                const std::string host = device_.Host("Backup/" + Narrow(left));
                EXPECT_EQ(std::filesystem::file_size(host), 0u) << nth << ": " << Narrow(left);
                // Leftovers are removed so that the next round starts with an empty folder and the
                // final count of 1 covers the successful add alone.
                std::filesystem::remove(host);
            }
        }
        EXPECT_EQ(ReadDeviceFile(u"\\Src\\game.exe"), content) << nth;
    }
    EXPECT_TRUE(added);
    EXPECT_EQ(FilesIn(u"\\Backup").size(), 1u);
}

TEST_F(QuarantineTest, EveryOperationAnswersOutOfMemoryInsteadOfThrowing) {
    const std::u16string ztq = AddFile(u"\\Src\\game.exe", Pattern(700));
    ASSERT_FALSE(ztq.empty());
    // The search is opened while memory is still available, because the FindNext case needs a
    // valid handle.
    HANDLE search = INVALID_HANDLE_VALUE;
    QuarantineInfo info;
    ASSERT_EQ(Q()->FindFirst(&search, &info), S_OK);
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        bool ownAllocationFirst;  // its own code allocates first (not the platform's)
    } cases[] = {
        {"SetFolder", [&] { return Q()->SetFolder(u"\\Backup"); }, false},
        {"Add", [&] { return Q()->Add(u"\\Src\\game.exe", u"V"); }, true},
        {"GetFolder", [&] {
             WCHAR folder[MAX_PATH];
             return Q()->GetFolder(folder, MAX_PATH);
         }, false},  // the compiler may do without its one allocation
        {"FindFirst", [&] {
             // An open handle turns the result into S_FALSE, which then fails the comparison with
             // E_OUTOFMEMORY, so a leaked search is caught without a check of its own.
             HANDLE another = INVALID_HANDLE_VALUE;
             const HRESULT result = Q()->FindFirst(&another, &info);
             return another == INVALID_HANDLE_VALUE ? result : S_FALSE;  // nothing left open
         }, true},
        {"FindNext", [&] { return Q()->FindNext(search, &info); }, false},
        {"DeleteAll", [&] { return Q()->DeleteAll(); }, true},
        {"GetInfo", [&] { return Q()->GetInfo(ztq.c_str(), &info); }, false},
        {"Restore", [&] { return Q()->Restore(u"\\Src\\back.exe", ztq.c_str()); }, false},
        {"Delete", [&] { return Q()->Delete(u"\\Backup\\none.ztq"); }, false},
    };
    // An exception that escaped a call would end the test here, so reaching the checks is already
    // part of the proof. The exact code is demanded only where ownAllocationFirst is set.
    for (const Case& c : cases) {
        HRESULT result = E_UNEXPECTED;
        {
            zep::testing::CFailingAllocations failing(1, 0);
            result = c.call();
        }
        if (c.ownAllocationFirst) {
            EXPECT_EQ(result, E_OUTOFMEMORY) << c.what;
        }
        // Checked after each case because GetInfo and Restore come after DeleteAll and work on
        // this same file. The Delete case names a file that does not exist, so it cannot remove
        // this one.
        EXPECT_TRUE(DeviceFileExists(ztq)) << c.what;
        // The one file is game.exe; a restored back.exe would raise the count as well as a scratch
        // file.
        EXPECT_EQ(FilesIn(u"\\Src").size(), 1u) << c.what << ": no scratch file left";
    }
    FindClose(search);
}

TEST_F(QuarantineTest, TwoThreadsAddingOneSourceNameLoseNothing) {
    constexpr int kAddsPerThread = 40;
    ASSERT_TRUE(CreateDirectoryW(u"\\Src\\one", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Src\\two", nullptr));
    // Both sources have the base name game, so the threads compete for the same counters.
    // Different sizes and seeds make mixed-up content visible.
    const Bytes first = Pattern(1500, 1), second = Pattern(700, 2);
    ASSERT_TRUE(WriteDeviceFile(u"\\Src\\one\\game.exe", first));
    ASSERT_TRUE(WriteDeviceFile(u"\\Src\\two\\game.exe", second));

    // Each thread counts into its own variable, which is read only after the join, so the counters
    // need no lock.
    auto adder = [&](const WCHAR* source, int* failures) {
        for (int i = 0; i < kAddsPerThread; ++i)
            if (Q()->Add(source, u"V") != S_OK) ++*failures;
    };
    int failuresOne = 0, failuresTwo = 0;
    std::thread one(adder, u"\\Src\\one\\game.exe", &failuresOne);
    std::thread two(adder, u"\\Src\\two\\game.exe", &failuresTwo);
    one.join();
    two.join();
    EXPECT_EQ(failuresOne, 0);
    EXPECT_EQ(failuresTwo, 0);

    // Every add has its own file, and each holds exactly its own source's bytes.
    const auto names = FilesIn(u"\\Backup");
    // Two adds that took the same name would leave fewer than 80 files.
    ASSERT_EQ(names.size(), 2u * kAddsPerThread);
    int fromOne = 0, fromTwo = 0;
    for (const auto& name : names) {
        const std::u16string ztq = u"\\Backup\\" + name;
        QuarantineInfo info;
        ASSERT_EQ(Q()->GetInfo(ztq.c_str(), &info), S_OK) << Narrow(name);
        const bool isOne = Narrow(info.sourcePath) == "\\Src\\one\\game.exe";
        const Bytes& source = isOne ? first : second;
        (isOne ? fromOne : fromTwo)++;
        Bytes content = *ReadDeviceFile(ztq);
        ASSERT_GE(content.size(), source.size());
        // The content comes first in a .ztq, so cutting to the source's size drops the trailer.
        // The scramble can then be undone from state 0.
        content.resize(source.size());
        EXPECT_EQ(Scrambled(content, SCRAMBLE_TO_STORED), source) << Narrow(name);
    }
    EXPECT_EQ(fromOne, kAddsPerThread);
    EXPECT_EQ(fromTwo, kAddsPerThread);
}

// A copy without its tag: never listed or deleted, and described as corrupt.
TEST_F(QuarantineTest, DamagedAndTempDumFilesAreSkipped) {
    const std::u16string good = AddFile(u"\\Src\\good.exe", Pattern(100));
    Bytes damaged = *ReadDeviceFile(good);
    // One byte less at the end is enough to spoil the tag, while the content in front of it stays
    // whole.
    damaged.resize(damaged.size() - 1);
    ASSERT_TRUE(WriteDeviceFile(u"\\Backup\\20090303_bad0.ztq", damaged));
    // A sound quarantine file, but named like the scanner's scratch file.
    ASSERT_TRUE(WriteDeviceFile(u"\\Backup\\temp.dum", *ReadDeviceFile(good)));
    ASSERT_TRUE(WriteDeviceFile(u"\\Backup\\empty.ztq", {}));
    ASSERT_TRUE(CreateDirectoryW(u"\\Backup\\sub.ztq", nullptr));

    QuarantineInfo info;
    // A damaged, an empty and an absent file give three different results, so a caller can tell
    // them apart.
    EXPECT_EQ(Q()->GetInfo(u"\\Backup\\20090303_bad0.ztq", &info), 1392);
    EXPECT_EQ(Q()->GetInfo(u"\\Backup\\empty.ztq", &info), E_FAIL);
    EXPECT_EQ(Q()->GetInfo(u"\\Backup\\none.ztq", &info), static_cast<HRESULT>(0x80070490));
    EXPECT_EQ(Q()->GetInfo(nullptr, &info), E_INVALIDARG);
    EXPECT_EQ(Q()->GetInfo(good.c_str(), nullptr), E_INVALIDARG);

    HANDLE search = nullptr;
    ASSERT_EQ(Q()->FindFirst(&search, &info), S_OK);
    EXPECT_EQ(Narrow(info.quarantineFile), Narrow(good));
    // The end of the search comes straight after the one good file, so the damaged copy, the empty
    // file, temp.dum and the folder sub.ztq were all passed over. The handle stays open at the end
    // and is the caller's to close.
    EXPECT_EQ(Q()->FindNext(search, &info), E_FAIL);
    FindClose(search);

    EXPECT_EQ(Q()->DeleteAll(), S_OK);
    auto left = FilesIn(u"\\Backup");
    // Sorted because the order in which a folder is enumerated is not promised.
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(Narrow(left[0]), "20090303_bad0.ztq");
    EXPECT_EQ(Narrow(left[1]), "empty.ztq");
    EXPECT_EQ(Narrow(left[2]), "temp.dum");
    // FilesIn leaves folders out, so this one needs its own check.
    EXPECT_TRUE(DeviceFileExists(u"\\Backup\\sub.ztq"));
}

TEST_F(QuarantineTest, SearchListsEveryFileOnce) {
    std::set<std::string> added;
    for (const WCHAR* source : {u"\\Src\\a.exe", u"\\Src\\b.exe", u"\\Src\\c.exe"}) {
        AddFile(source, Pattern(3));
        added.insert(Narrow(source));
    }
    std::set<std::string> listed;
    QuarantineInfo info;
    HANDLE search = nullptr;
    ASSERT_EQ(Q()->FindFirst(&search, &info), S_OK);
    // FindFirst has already filled info with the first file, so it is recorded before FindNext
    // overwrites it.
    do listed.insert(Narrow(info.sourcePath));
    while (Q()->FindNext(search, &info) == S_OK);
    FindClose(search);
    EXPECT_EQ(listed, added);

    EXPECT_EQ(Q()->FindFirst(nullptr, &info), E_INVALIDARG);
    EXPECT_EQ(Q()->FindFirst(&search, nullptr), E_INVALIDARG);
    EXPECT_EQ(Q()->FindNext(search, nullptr), E_INVALIDARG);
}

TEST_F(QuarantineTest, EmptyFolderFindsNothing) {
    QuarantineInfo info;
    // Starts as null, so that INVALID_HANDLE_VALUE afterwards shows that a failed FindFirst sets
    // the handle itself.
    HANDLE search = nullptr;
    EXPECT_EQ(Q()->FindFirst(&search, &info), E_FAIL);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Q()->DeleteAll(), E_FAIL);  // nothing at all to enumerate
    ASSERT_TRUE(WriteDeviceFile(u"\\Backup\\readme.txt", Pattern(20)));
    // A folder holding only files of another kind gives the same answer as an empty one.
    EXPECT_EQ(Q()->FindFirst(&search, &info), E_FAIL);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeviceFileExists(u"\\Backup\\readme.txt"));
}

TEST_F(QuarantineTest, DeleteRemovesOneFileAndAlwaysSucceeds) {
    const std::u16string ztq = AddFile(u"\\Src\\a.exe", Pattern(3));
    AddFile(u"\\Src\\b.exe", Pattern(3));
    EXPECT_EQ(Q()->Delete(ztq.c_str()), S_OK);
    EXPECT_FALSE(DeviceFileExists(ztq));
    // The file is already gone, yet the answer is S_OK again: the result does not tell whether
    // there was something to delete.
    EXPECT_EQ(Q()->Delete(ztq.c_str()), S_OK);
    EXPECT_EQ(FilesIn(u"\\Backup").size(), 1u);
}

TEST(QuarantineFolder, SetFolderCreatesAndAnswersAsTheDeviceDid) {
    zep::testing::TempDevice device;
    std::unique_ptr<IQuarantine, QuarantineRelease> q(new CQuarantine());
    WCHAR folder[QUARANTINE_PATH_CHARS];

    // An object without a folder answers with success and an empty text, not with an error.
    ASSERT_EQ(q->GetFolder(folder, QUARANTINE_PATH_CHARS), S_OK);
    EXPECT_EQ(Narrow(folder), "");

    // Missing parents are created; a trailing '\' is stored but answered with E_INVALIDARG.
    EXPECT_EQ(q->SetFolder(u"\\One\\Two\\Backup\\"), E_INVALIDARG);
    EXPECT_TRUE(DeviceFileExists(u"\\One\\Two\\Backup"));
    // The folder was taken over in spite of the E_INVALIDARG above, and it is given out without
    // its trailing separator.
    ASSERT_EQ(q->GetFolder(folder, QUARANTINE_PATH_CHARS), S_OK);
    EXPECT_EQ(Narrow(folder), "\\One\\Two\\Backup");

    EXPECT_EQ(q->SetFolder(u"\\Backup"), S_OK);
    EXPECT_EQ(q->SetFolder(nullptr), E_INVALIDARG);  // the stored folder now ends with '\'
    ASSERT_EQ(q->GetFolder(folder, QUARANTINE_PATH_CHARS), S_OK);
    EXPECT_EQ(Narrow(folder), "\\Backup");

    // A folder below a file cannot be made: the raw system code.
    ASSERT_TRUE(WriteDeviceFile(u"\\file", {1}));
    const HRESULT result = q->SetFolder(u"\\file\\Backup");
    // A raw system code is positive, whereas E_INVALIDARG and its like are negative, so the sign
    // tells the two kinds of failure apart.
    EXPECT_GT(result, 0);
}

TEST(QuarantineFolder, AFailedSetFolderKeepsTheFolderTheStoreHad) {
    zep::testing::TempDevice device;
    ASSERT_TRUE(CreateDirectoryW(u"\\Src", nullptr));
    ASSERT_TRUE(WriteDeviceFile(u"\\Src\\game.bin", Pattern(300)));
    ASSERT_TRUE(WriteDeviceFile(u"\\Blocked", {1}));
    WCHAR folder[QUARANTINE_PATH_CHARS];

    // Without an old folder, a failure leaves none: nothing is ever written beside the folder.
    std::unique_ptr<IQuarantine, QuarantineRelease> fresh(new CQuarantine());
    EXPECT_GT(fresh->SetFolder(u"\\Blocked"), 0) << "a file in the way is no folder";
    ASSERT_EQ(fresh->GetFolder(folder, QUARANTINE_PATH_CHARS), S_OK);
    EXPECT_EQ(Narrow(folder), "");
    EXPECT_NE(fresh->Add(u"\\Src\\game.bin", u"Test"), S_OK);

    std::unique_ptr<IQuarantine, QuarantineRelease> q(new CQuarantine());
    ASSERT_EQ(q->SetFolder(u"\\Backup"), S_OK);
    // The file blocks the way in two places: as the folder itself and as the parent of the folder
    // to be made.
    for (const char16_t* blocked : {u"\\Blocked", u"\\Blocked\\Below"}) {
        EXPECT_GT(q->SetFolder(blocked), 0) << Narrow(blocked);
        ASSERT_EQ(q->GetFolder(folder, QUARANTINE_PATH_CHARS), S_OK);
        EXPECT_EQ(Narrow(folder), "\\Backup") << Narrow(blocked);
    }
    // The refused folders must leave the old one usable, not merely readable through GetFolder.
    ASSERT_EQ(q->Add(u"\\Src\\game.bin", u"Test"), S_OK);
    EXPECT_EQ(FilesIn(u"\\Backup").size(), 1u);
    // An empty name makes FilesIn search the device root. Folder and file name are simply joined,
    // so a folder that lost its trailing separator would show up here, as in
    // \Backup20090303_game0.ztq.
    for (const auto& name : FilesIn(u"")) EXPECT_EQ(Narrow(name).find(".ztq"), std::string::npos) << Narrow(name);
}

TEST(QuarantineFolder, ProcessesSettingUpOneNewFolderAtOnceAllWriteIntoIt) {
    zep::testing::TempDevice device;
    constexpr int kProcesses = 4;
    constexpr int kAdds = 40;
    ASSERT_TRUE(CreateDirectoryW(u"\\Src", nullptr));
    for (int p = 0; p < kProcesses; ++p) {
        const std::u16string source = zep::WideFormat(u"\\Src\\p%d", p);
        ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
        // The seed p + 1 gives each process its own bytes, while the shared base name game makes
        // them compete for one row of counters.
        ASSERT_TRUE(WriteDeviceFile(source + u"\\game", Pattern(3000, static_cast<BYTE>(p + 1))));
    }

    // The children report through their return value, because a failed expectation in another
    // process would not reach this test's results. Each makes its own object, so they meet only in
    // the file system, where SetFolder must also succeed for those that find \Backup already made.
    const int succeeded = zep::testing::RunAtOnceInChildren(kProcesses, [](int p) {
        std::unique_ptr<IQuarantine, QuarantineRelease> q(new CQuarantine());
        if (q->SetFolder(u"\\Backup") != S_OK) return false;
        const std::u16string source = zep::WideFormat(u"\\Src\\p%d\\game", p);
        for (int i = 0; i < kAdds; ++i)
            if (q->Add(source.c_str(), u"Test") != S_OK) return false;
        return true;
    });
    ASSERT_EQ(succeeded, kProcesses);

    for (const auto& name : FilesIn(u"")) EXPECT_EQ(Narrow(name).find(".ztq"), std::string::npos) << Narrow(name);
    const auto files = FilesIn(u"\\Backup");
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kProcesses * kAdds));

    // Every process's own bytes, 40 times each.
    std::unique_ptr<IQuarantine, QuarantineRelease> q(new CQuarantine());
    ASSERT_EQ(q->SetFolder(u"\\Backup"), S_OK);
    ASSERT_TRUE(CreateDirectoryW(u"\\Out", nullptr));
    int found[kProcesses] = {};
    for (const auto& name : files) {
        const std::u16string ztq = u"\\Backup\\" + name;
        QuarantineInfo info;
        ASSERT_EQ(q->GetInfo(ztq.c_str(), &info), S_OK) << Narrow(name);
        // Stays -1 when the recorded path belongs to none of the processes, which the check below
        // the loop reports before p is used as an index.
        int p = -1;
        for (int k = 0; k < kProcesses; ++k)
            if (Narrow(info.sourcePath) == Narrow(zep::WideFormat(u"\\Src\\p%d\\game", k))) p = k;
        ASSERT_GE(p, 0) << Narrow(info.sourcePath);
        // Restore replaces an existing file, so one destination serves for all copies. It also
        // removes the .ztq, which does not disturb the loop because files was listed beforehand.
        ASSERT_EQ(q->Restore(u"\\Out\\copy", ztq.c_str()), S_OK) << Narrow(name);
        EXPECT_EQ(ReadDeviceFile(u"\\Out\\copy"), Pattern(3000, static_cast<BYTE>(p + 1))) << Narrow(name);
        ++found[p];
    }
    for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(found[p], kAdds) << "process " << p;
}

TEST(QuarantineFolder, GetFolderCutsToTheBuffer) {
    zep::testing::TempDevice device;
    std::unique_ptr<IQuarantine, QuarantineRelease> q(new CQuarantine());
    ASSERT_EQ(q->SetFolder(u"\\Backup"), S_OK);
    // The capacity counts the terminator: 4 leaves room for the three characters \Ba. \Backup has
    // 7 characters, so 8 is the first capacity that holds it whole.
    struct Case {
        DWORD capacity;
        const char* text;
    } cases[] = {{1, ""}, {2, "\\"}, {4, "\\Ba"}, {7, "\\Backu"}, {8, "\\Backup"}, {9, "\\Backup"}};
    for (const auto& c : cases) {
        WCHAR buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_EQ(q->GetFolder(buffer, c.capacity), S_OK);
        EXPECT_EQ(Narrow(buffer), c.text) << c.capacity;
        // The largest capacity is 9 and the buffer has 16 elements, so this index stays inside it.
        EXPECT_EQ(buffer[c.capacity], u'#') << "wrote past the capacity " << c.capacity;
    }
    WCHAR buffer[4];
    // With no room even for the terminator there is nothing valid to write, so 0 is refused rather
    // than answered with a cut text.
    EXPECT_EQ(q->GetFolder(buffer, 0), E_INVALIDARG);
    EXPECT_EQ(q->GetFolder(nullptr, 4), E_INVALIDARG);
}

TEST(QuarantineObject, InterfaceQueryAndReferenceCount) {
    std::unique_ptr<IQuarantine, QuarantineRelease> q(new CQuarantine());
    const GUID zero = {};
    for (const GUID* iid : {&IID_IUnknown, &zero}) {
        void* object = nullptr;
        EXPECT_EQ(q->QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<void*>(q.get()));
        // A successful query adds a reference to the one held by q, so releasing it must bring the
        // count back to 1.
        EXPECT_EQ(q->Release(), 1u);  // the query's reference
    }
    // Starts with a value other than null, so that the null below shows that a refused query
    // clears the pointer.
    void* object = &object;
    EXPECT_EQ(q->QueryInterface(IID_IStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // 2 also shows that the refused query took no reference; the last one is released by q at the
    // end of the test.
    EXPECT_EQ(q->AddRef(), 2u);
    EXPECT_EQ(q->Release(), 1u);
}

}  // namespace
}  // namespace zep::quarantine::testing
