/*
 * Checks how a spam list goes to disk and comes back, through SaveList and LoadList on a device
 * folder. A test fills a store with Insert or writes raw record bytes itself, then compares file
 * bytes, return codes and the reloaded nodes. Records are compared in plain form, while the file
 * holds them scrambled, so the fixture converts both ways. The bool after the store selects the
 * black list (true) or the white list (false). The later tests make a save fail or kill it part
 * way, and expect the old list to survive whole.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "antispam_fixture.h"
#include "spam_list_match.h"
#include "zep/testing/killed_child.h"
#include "zep/fileapi.h"

namespace {

using namespace antispam_test;

// GoogleTest builds a new fixture for each test, so store_ starts empty and its folder is set
// before the body runs. Stores a test makes itself need their own SetFolder call.
class ListFile : public AntispamDevice {
protected:
    void SetUp() override { ASSERT_TRUE(store_.SetFolder(LIST_FOLDER)); }

    // Writes a black list file of these plain records.
    void WritePlain(const Bytes& plain) {
        // The result is ignored because a test may write several files, and from the second call
        // on the folder is already there.
        CreateDirectoryW(LIST_FOLDER, nullptr);
        WriteHostFile(BlackFile(), Scrambled(plain, SCRAMBLE_TO_STORED));
    }
    Bytes PlainBlackFile() const { return Scrambled(ReadHostFile(BlackFile()), SCRAMBLE_TO_PLAIN); }

    CSpamListStore store_;
};

std::vector<std::u16string> Numbers(const CSpamListStore& store) {
    std::vector<std::u16string> out;
    for (const SpamListNode& node : store.List())
        out.emplace_back(node.number.data(), node.numberLength ? node.numberLength - 1 : 0);
    return out;
}

TEST_F(ListFile, SavedRecordsHaveTheFileLayout) {
    ASSERT_EQ(store_.Insert(Item(u"12*", u"")), 0);
    ASSERT_EQ(store_.Insert(Item(u"", u"win", AS_TYPE_SMS | AS_TYPE_MMS)), 0);
    ASSERT_EQ(store_.Insert(Item(u"5550", u"loan", AS_TYPE_MMS)), 0);
    ASSERT_EQ(SaveList(store_, true), 0);
    // The first argument is the type mask, the second the flags: 1 for a number, 2 for a text,
    // 0x80 for a pattern. "12*" is a number with a wildcard, hence 0x81, and "5550" with "loan"
    // gives 1 + 2 = 3.
    Bytes expected = PlainRecord(1, 0x81, u"12*", u"", AS_EXPIRY_NEVER);
    const Bytes second = PlainRecord(3, 0x02, u"", u"win", AS_EXPIRY_NEVER);
    const Bytes third = PlainRecord(2, 0x03, u"5550", u"loan", AS_EXPIRY_NEVER);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(PlainBlackFile(), expected);
    // Saving the black list must not create a white list file beside it.
    EXPECT_EQ(GetFileAttributesW(u"\\lists\\VUNWL.asl"), INVALID_FILE_ATTRIBUTES);

    CSpamListStore loaded;
    loaded.SetFolder(LIST_FOLDER);
    ASSERT_EQ(LoadList(loaded, true, false), 0);
    EXPECT_EQ(Numbers(loaded), (std::vector<std::u16string>{u"12*", u"", u"5550"}));
    // The pattern property must survive the round trip, or "12*" would be compared as a literal
    // number after a restart.
    EXPECT_TRUE(loaded.List().front().isPattern);
    EXPECT_EQ(loaded.List().back().typeMask, AS_TYPE_MMS);
    EXPECT_EQ(loaded.ContainsSame(Entry(u"5550", u"loan", AS_TYPE_MMS)), true);
}

TEST_F(ListFile, LongTextIsSavedAsItsFirst63Characters) {
    const std::u16string text = Repeat(u'x', 50) + Repeat(u'y', 50);
    ASSERT_EQ(store_.Insert(Item(u"", text)), 0);
    ASSERT_EQ(store_.Insert(Item(Repeat(u'1', 70), u"")), 0);
    ASSERT_EQ(SaveList(store_, false), 0);
    CSpamListStore loaded;
    loaded.SetFolder(LIST_FOLDER);
    ASSERT_EQ(LoadList(loaded, false, false), 0);
    ASSERT_EQ(loaded.List().size(), 2u);
    const SpamListNode& first = loaded.List().front();
    // The stored 63 characters are the 50 x and the first 13 y, so the cut falls inside the second
    // run and a wrong cut position would show.
    EXPECT_EQ(std::u16string(first.text.data(), 63), text.substr(0, 63));
    EXPECT_EQ(first.textLength, 64u);
    EXPECT_EQ(loaded.List().back().numberLength, 64u);
    // The lookup passes the full 100 characters and must still find the node holding 63, so the
    // input is cut by the same rule before comparing.
    EXPECT_TRUE(loaded.ContainsSame(Entry(u"", text)));
    // Saved again, the loaded list gives the same file.
    const Bytes saved = ReadHostFile(WhiteFile());
    ASSERT_EQ(SaveList(loaded, false), 0);
    EXPECT_EQ(ReadHostFile(WhiteFile()), saved);
}

TEST_F(ListFile, EmptyListHasNoFile) {
    ASSERT_EQ(store_.Insert(Item(u"1", u"")), 0);
    ASSERT_EQ(SaveList(store_, true), 0);
    ASSERT_NE(GetFileAttributesW(u"\\lists\\VUNBL.asl"), INVALID_FILE_ATTRIBUTES);
    store_.RemoveAll();
    // Saving an empty list deletes the file. If the old file stayed, the next load would bring
    // removed entries back.
    EXPECT_EQ(SaveList(store_, true), 0);
    EXPECT_EQ(GetFileAttributesW(u"\\lists\\VUNBL.asl"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(SaveList(store_, true), 0);  // nothing to delete

    ASSERT_EQ(store_.Insert(Item(u"1", u"")), 0);
    // A missing file is a valid empty list, not an error, and loading it also discards the entry
    // inserted just before. A missing folder counts the same way below.
    EXPECT_EQ(LoadList(store_, true, false), 0);
    EXPECT_TRUE(store_.List().empty());
    CSpamListStore nowhere;
    nowhere.SetFolder(u"\\no\\such\\folder");
    EXPECT_EQ(LoadList(nowhere, false, true), 0);

    // A list that cannot be deleted is no saved empty list.
    store_.RemoveAll();
    ASSERT_TRUE(CreateDirectoryW(u"\\lists\\VUNWL.asl", nullptr));
    // The inner folder makes the outer one non-empty, so nothing can remove what stands at the
    // list's path and the save has to report it.
    ASSERT_TRUE(CreateDirectoryW(u"\\lists\\VUNWL.asl\\inside", nullptr));
    EXPECT_EQ(SaveList(store_, false), LIST_RC_WRITE_FAILED);
}

TEST_F(ListFile, DamagedFilesReadAsEmptyWithTheirCode) {
    const Bytes first = PlainRecord(1, 0x01, u"1234", u"", AS_EXPIRY_NEVER);  // 8 + 10 + 4 bytes
    // This record takes 8 header bytes, 10 for "5678" with its terminator, 6 for "ab" with its
    // terminator and 4 for the expiry, 28 in all. The cuts below end inside one of these parts.
    const Bytes second = PlainRecord(1, 0x03, u"5678", u"ab", AS_EXPIRY_NEVER);
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    struct {
        const char* name;
        std::size_t cut;  // bytes of the second record kept
        int expected;
    } cases[] = {
        {"header cut short", 5, LIST_RC_SHORT_READ},
        {"number cut short", 8 + 3, LIST_RC_BAD_STRING},
        {"text cut short", 8 + 10 + 5, LIST_RC_BAD_STRING},
        {"expiry cut short", 8 + 10 + 6 + 2, LIST_RC_SHORT_READ},
        {"whole", second.size(), 0},
    };
    for (const auto& c : cases) {
        // The first record stays whole in each case, so a damaged second one must also throw away
        // the good node already read.
        WritePlain(Bytes(whole.begin(), whole.begin() + static_cast<long>(first.size() + c.cut)));
        // Shows that a failed load clears what the store held before. The insert would also fail
        // as a duplicate if the previous round had left this entry behind.
        ASSERT_EQ(store_.Insert(Item(u"left over", u"")), 0);
        EXPECT_EQ(LoadList(store_, true, true), c.expected) << c.name;
        EXPECT_EQ(store_.List().size(), c.expected == 0 ? 2u : 0u) << c.name;
    }
}

TEST_F(ListFile, OutOfRangeHeaderFieldsAreClamped) {
    // Lengths above 64 read 64 elements; a type mask above 3 reads 3; bits 2..6 of the flags
    // stay presence flags.
    Bytes plain{7, 0x05, 200, 0, 0, 0, 0, 0};
    // Only 64 elements follow, 63 digits and the terminator. Taking the length 200 literally would
    // need 400 bytes where 132 remain, and the load would fail.
    for (int i = 0; i < 63; ++i) plain.insert(plain.end(), {'9', 0});
    plain.insert(plain.end(), {0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    WritePlain(plain);
    ASSERT_EQ(LoadList(store_, true, false), 0);
    ASSERT_EQ(store_.List().size(), 1u);
    const SpamListNode& node = store_.List().front();
    EXPECT_EQ(node.typeMask, 3);
    EXPECT_EQ(node.numberLength, 64u);
    EXPECT_EQ(node.presence, 0x05);
    EXPECT_EQ(node.expiry, AS_EXPIRY_NEVER);
}

TEST_F(ListFile, PresentStringOfLengthZeroLoadsButDoesNotSave) {
    // The flags claim a number, but both lengths are forced to 0, without even a terminator.
    // Insert refuses an item with neither number nor text, so the bytes are written directly.
    WritePlain(PlainRecord(1, 0x01, u"", u"", AS_EXPIRY_NEVER, 0, 0));
    const Bytes old = ReadHostFile(BlackFile());
    ASSERT_EQ(LoadList(store_, true, false), 0);
    ASSERT_EQ(store_.List().size(), 1u);
    // A present number of zero elements must match no sender, rather than act like an empty
    // pattern or a missing condition.
    EXPECT_FALSE(MatchList(store_, Item(u"1", u"")));
    // The save refuses the node, and neither the old file nor the folder may show a trace of the
    // attempt.
    EXPECT_EQ(SaveList(store_, true), LIST_RC_EMPTY_STRING);
    EXPECT_EQ(ReadHostFile(BlackFile()), old);
    EXPECT_EQ(GetFileAttributesW(u"\\lists\\VUNBL.asl.tmp"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ListFile, ExpiredEntriesGoOnlyWithDropExpired) {
    const DWORD now = GetTimeSeconds();
    struct {
        // An expiry equal to now already counts as expired. Time passing before the load cannot
        // change the outcome, since the future entry has a margin of 100000 seconds.
        DWORD expiry;
        bool kept;
    } entries[] = {{now - 100, false}, {now, false}, {now + 100000, true}, {AS_EXPIRY_NEVER, true}};
    Bytes plain;
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        Bytes record = PlainRecord(1, 0x01, std::u16string(1, static_cast<char16_t>(u'1' + i)), u"", entries[i].expiry);
        plain.insert(plain.end(), record.begin(), record.end());
    }
    for (bool drop : {false, true}) {
        WritePlain(plain);
        ASSERT_EQ(LoadList(store_, true, drop), 0);
        std::vector<std::u16string> expected;
        for (std::size_t i = 0; i < std::size(entries); ++i)
            if (!drop || entries[i].kept) expected.push_back(std::u16string(1, static_cast<char16_t>(u'1' + i)));
        EXPECT_EQ(Numbers(store_), expected) << "drop " << drop;
        // LoadList leaves its drop argument in the store, where a later SaveList reads it.
        EXPECT_EQ(store_.DropExpired(), drop);
    }

    // On save: the same rule, with the store's own dropExpired.
    for (bool drop : {false, true}) {
        WritePlain(plain);
        // Loading without dropping keeps all four nodes in memory, so a smaller file can only come
        // from the save. The reload below does not drop either, and so counts what was written.
        ASSERT_EQ(LoadList(store_, true, false), 0);
        store_.SetDropExpired(drop);
        ASSERT_EQ(SaveList(store_, true), 0);
        CSpamListStore loaded;
        loaded.SetFolder(LIST_FOLDER);
        ASSERT_EQ(LoadList(loaded, true, false), 0);
        EXPECT_EQ(loaded.List().size(), drop ? 2u : 4u) << "drop " << drop;
    }
}

TEST_F(ListFile, UnreadableFileIsAccessDenied) {
    // Root ignores permission bits, so the chmod below would not stop the read.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    WritePlain(PlainRecord(1, 0x01, u"1", u"", AS_EXPIRY_NEVER));
    ASSERT_EQ(chmod(BlackFile().c_str(), 0), 0);
    EXPECT_EQ(LoadList(store_, true, false), LIST_RC_ACCESS_DENIED);
}

TEST_F(ListFile, FolderThatCannotBeMadeKeepsTheOldFile) {
    ASSERT_EQ(store_.Insert(Item(u"1", u"")), 0);
    ASSERT_EQ(SaveList(store_, true), 0);
    CSpamListStore blocked;
    // A plain file takes the place of the parent folder, so no folder can be created beneath it.
    WriteHostFile(Host("file"), Bytes{1});
    blocked.SetFolder(u"\\file\\lists");
    ASSERT_EQ(blocked.Insert(Item(u"2", u"")), 0);
    EXPECT_EQ(SaveList(blocked, true), LIST_RC_NO_FOLDER);
    // Missing parents are created one after the other and a trailing backslash is accepted. The
    // bare root counts as existing.
    EXPECT_TRUE(EnsureFolderExists(u"\\made\\on\\the\\way\\"));
    EXPECT_NE(GetFileAttributesW(u"\\made\\on\\the\\way"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(EnsureFolderExists(u"\\"));
}

// Saves the longer variant with files limited to `bytes`, as a disk that fills up.
int SaveWithFileSizeLimit(rlim_t bytes) {
    CSpamListStore next;
    next.SetFolder(LIST_FOLDER);
    FillVariant(next, 1);
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    // The hard limit drops too and an ordinary process cannot raise it again, so this must run in
    // a child.
    rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return SaveList(next, true);
}

// A save that fails part way keeps the old list and says so.
TEST_F(ListFile, SaveThatFailsKeepsTheOldFile) {
    FillVariant(store_, 0);
    ASSERT_EQ(SaveList(store_, true), 0);
    const Bytes old = ReadHostFile(BlackFile());

    // The disk fills up part way: a file size limit makes the writes fail.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's device
    // The child exits with 0 only if the save returned the expected code. _Exit skips destructors
    // and exit handlers, so the child does not tear down the device the parent still uses.
    EXPECT_EXIT(std::_Exit(SaveWithFileSizeLimit(1000) == LIST_RC_WRITE_FAILED ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadHostFile(BlackFile()), old);
    EXPECT_EQ(GetFileAttributesW(u"\\lists\\VUNBL.asl.tmp"), INVALID_FILE_ATTRIBUTES);

    // The temporary file cannot be made: its open failure, the old file kept.
    ASSERT_TRUE(CreateDirectoryW(u"\\lists\\VUNBL.asl.tmp", nullptr));
    CSpamListStore next;
    next.SetFolder(LIST_FOLDER);
    FillVariant(next, 1);
    EXPECT_EQ(SaveList(next, true), LIST_RC_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile(BlackFile()), old);
    ASSERT_TRUE(RemoveDirectoryW(u"\\lists\\VUNBL.asl.tmp"));

    // The list cannot be replaced (a folder stands in its place).
    ASSERT_TRUE(CreateDirectoryW(u"\\lists\\VUNWL.asl", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\lists\\VUNWL.asl\\inside", nullptr));
    // Here the temporary file can be written and only the final replacement fails, so the save
    // must also remove that temporary file.
    EXPECT_EQ(SaveList(next, false), LIST_RC_WRITE_FAILED);
    EXPECT_EQ(GetFileAttributesW(u"\\lists\\VUNWL.asl.tmp"), INVALID_FILE_ATTRIBUTES);
}


TEST_F(ListFile, SaveKilledAtRandomMomentsLeavesTheOldOrTheNewListWhole) {
    CSpamListStore a, b;
    for (auto [store, variant] : {std::pair{&a, 0}, std::pair{&b, 1}}) {
        store->SetFolder(LIST_FOLDER);
        FillVariant(*store, variant);
    }
    ASSERT_EQ(SaveList(b, true), 0);
    const Bytes fileB = ReadHostFile(BlackFile());
    // Variant 0 is saved last, so the first round starts with fileA on disk. Later rounds start
    // from whatever the previous kill left.
    ASSERT_EQ(SaveList(a, true), 0);
    const Bytes fileA = ReadHostFile(BlackFile());
    // With equal files the check in the loop could not tell the old list from the new one.
    ASSERT_NE(fileA, fileB);

    const std::string helper = zep::testing::BinaryDir() + "/antispam_save_child";
    // The fixed seed repeats the same 40 delays, each from 0 to 2999, on every run. Where a kill
    // lands in a save still varies with the machine's timing.
    std::mt19937 random(20261219);
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(zep::testing::KillWhileBusy(helper, device_.Root(), random() % 3000)) << "round " << round;
        const Bytes now = ReadHostFile(BlackFile());
        EXPECT_TRUE(now == fileA || now == fileB) << "round " << round << ": " << now.size() << " bytes";
        // A fresh store checks that the surviving file also parses, not just that its bytes are
        // familiar.
        CSpamListStore loaded;
        loaded.SetFolder(LIST_FOLDER);
        EXPECT_EQ(LoadList(loaded, true, false), 0) << "round " << round;
    }
}

}  // namespace
