/*
 * Exercises the event log on a temporary device. CEventLog spreads records over an older file,
 * zepee-0.log, and a newer one, zepee-1.log. A record is begun by BeginRecord, filled through its
 * cursor by AddEventField and closed by EndEventRecord; Parse then reads the result from the file
 * bytes without going through the log classes. When both files are full the pair rotates: the
 * older half is dropped, the newer takes its name and a fresh newer file is made. Later tests
 * disturb this with threads, file size limits and a second process.
 */
#include "zep/store/event_log.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zep/fileapi.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ParsedField {
    BYTE type;
    Bytes data;
};
struct ParsedRecord {
    EventIndexEntry entry;
    std::vector<ParsedField> fields;
};
struct ParsedLog {
    EventLogHeader header{};
    std::vector<ParsedRecord> records;
    std::size_t size = 0;
};

// Reads a log file by the format alone, checking every record's framing.
ParsedLog Parse(const std::string& host) {
    ParsedLog log;
    Bytes b = ReadHost(host);
    log.size = b.size();
    EXPECT_GE(b.size(), sizeof(EventLogHeader));
    // EXPECT_GE notes a failure but does not stop the function, so a short or missing file has to
    // leave here before the header is copied.
    if (b.size() < sizeof(EventLogHeader)) return log;
    std::memcpy(&log.header, b.data(), sizeof(log.header));
    for (DWORD slot = 0; slot < log.header.count; ++slot) {
        ParsedRecord record{};
        // The end of an index of that many slots is also where entry number slot begins: 16 + 8 *
        // slot, so slot 2 is at byte 32.
        std::memcpy(&record.entry, b.data() + EventLogIndexEnd(slot), sizeof(record.entry));
        std::size_t at = record.entry.offset;
        EventRecordHeader rh{};
        EXPECT_LE(at + sizeof(rh), b.size()) << "slot " << slot;
        if (at + sizeof(rh) > b.size()) break;
        std::memcpy(&rh, b.data() + at, sizeof(rh));
        std::size_t p = at + sizeof(rh), end = p + rh.fieldBytes;
        EXPECT_LE(end, b.size()) << "slot " << slot;
        // fieldCount ends the loop in a well-formed record; the byte check ends it when the count
        // claims more fields than the bytes can hold.
        for (WORD f = 0; f < rh.fieldCount && p + sizeof(EventFieldHeader) <= end; ++f) {
            EventFieldHeader fh;
            std::memcpy(&fh, b.data() + p, sizeof(fh));
            p += sizeof(fh);
            EXPECT_LE(p + fh.size, end);
            record.fields.push_back({fh.type, Bytes(b.data() + p, b.data() + std::min(end, p + fh.size))});
            p += fh.size;
        }
        // Landing exactly on end shows that fieldCount and fieldBytes agree; leftover bytes or a
        // field running over would put p elsewhere.
        EXPECT_EQ(p, end) << "slot " << slot;
        log.records.push_back(record);
    }
    return log;
}

DWORD U32Of(const ParsedField& f) {
    DWORD v = 0;
    std::memcpy(&v, f.data.data(), std::min<std::size_t>(4, f.data.size()));
    return v;
}

// Writes one record: a number, then the text if there is one, its size in bytes with the
// terminator, so nine characters take 2 * (9 + 1) = 20. The first failing step skips those after
// it.
bool WriteRecord(CEventLog& log, BYTE type, DWORD value, std::u16string_view text = {}) {
    EventRecordCursor cursor;
    InitEventCursor(&cursor);
    bool ok = log.BeginRecord(type, EVENT_TASK_NONE, &cursor);
    if (ok) ok = AddEventField(&cursor, EVENT_FIELD_U32, &value, sizeof(value));
    if (ok && !text.empty()) {
        std::u16string s(text);
        ok = AddEventField(&cursor, EVENT_FIELD_WIDE_STRING, s.c_str(), static_cast<DWORD>(2 * (s.size() + 1)));
    }
    // Reached on success and failure alike, since a begun record holds the log's lock until it
    // ends. The cursor was initialised first, so the call is also valid after a failed
    // BeginRecord.
    EndEventRecord(&cursor);
    return ok;
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreateDirectoryW(u"\\Reports", nullptr)); }
    std::string Host(const char* name) const { return device_.Host(std::string("Reports/") + name); }
    // A dropped half carries a name starting with ztb until the next open removes it, so a
    // non-empty list is the sign that a rotation took place. The match is case-sensitive.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(device_.Host("Reports")))
            if (e.path().filename().string().rfind("ztb", 0) == 0) names.push_back(e.path().filename().string());
        return names;
    }

    zep::testing::TempDevice device_;
};

// Create must write the header and the index and nothing more. Capacity 2 gives 16 + 8 * 2 = 32
// bytes; 8189 gives 65528, which is 0xFFF8 and still a possible offset for the first record.
TEST_F(EventLogTest, CreateGivesExactlyTheIndexAndRefusesCapacitiesItCannotUse) {
    for (DWORD capacity : {2u, 3u, 500u, 8189u}) {
        CEventLogFile file;
        ASSERT_TRUE(file.Create(u"\\Reports\\x.log", capacity)) << capacity;
        file.Close();
        ParsedLog log = Parse(Host("x.log"));
        EXPECT_EQ(log.size, 16u + 8u * capacity) << capacity;
        EXPECT_EQ(std::memcmp(log.header.magic, "QRRF", 4), 0);
        EXPECT_EQ(log.header.count, 0);
        EXPECT_EQ(log.header.capacity, capacity);
        EXPECT_EQ(log.header.generation, 0u);
        EXPECT_EQ(log.header.reserved, 0u);
    }
    CEventLogFile file;
    EXPECT_FALSE(file.Create(u"\\Reports\\y.log", 1));
    EXPECT_FALSE(file.Create(u"\\Reports\\y.log", 0));
    // The index of 8190 slots ends past offset 0xFFFF, where no record may begin.
    EXPECT_FALSE(file.Create(u"\\Reports\\y.log", 8190));
    EXPECT_FALSE(file.Create(u"\\Reports\\y.log", 65535));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetCount(), -1);
    EXPECT_EQ(file.GetNextRecordId(), 0xFFFFFFFFu);
}

TEST_F(EventLogTest, FillSecondFileAndRotateWithCapacityTwo) {
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 2));
    EXPECT_EQ(log.File(0).GetGeneration(), 0u);
    EXPECT_EQ(log.File(1).GetGeneration(), 1u);
    for (DWORD i = 1; i <= 4; ++i) ASSERT_TRUE(WriteRecord(log, QR_EV_FIREWALL_LEVEL, i));
    EXPECT_EQ(log.File(0).GetCount(), 2);
    EXPECT_EQ(log.File(1).GetCount(), 2);
    // The id holds the generation in its high 16 bits and the file's count in the low ones:
    // generation 1 with two records gives 65536 + 2 = 65538.
    EXPECT_EQ(log.File(1).GetNextRecordId(), 2u + (1u << 16));
    EXPECT_TRUE(Leftovers().empty());

    // The fifth record rotates: the newer file becomes the older, a new newer takes it.
    ASSERT_TRUE(WriteRecord(log, QR_EV_FIREWALL_LEVEL, 5));
    ParsedLog older = Parse(Host("zepee-0.log"));
    ParsedLog newer = Parse(Host("zepee-1.log"));
    ASSERT_EQ(older.records.size(), 2u);
    EXPECT_EQ(U32Of(older.records[0].fields[0]), 3u);
    EXPECT_EQ(U32Of(older.records[1].fields[0]), 4u);
    // The renamed file keeps the generation it had as the newer one and the fresh file gets the
    // next number, so the pair goes from 0 and 1 to 1 and 2.
    EXPECT_EQ(older.header.generation, 1u);
    ASSERT_EQ(newer.records.size(), 1u);
    EXPECT_EQ(U32Of(newer.records[0].fields[0]), 5u);
    EXPECT_EQ(newer.header.generation, 2u);
    EXPECT_EQ(log.File(1).GetNextRecordId(), 1u + (2u << 16));
    EXPECT_EQ(Leftovers().size(), 1u);  // the dropped half, until the next open

    CEventLog reopened;
    ASSERT_TRUE(reopened.Open(u"\\Reports\\", 2));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(reopened.File(0).GetCount(), 2);
    EXPECT_EQ(reopened.File(1).GetCount(), 1);
}

TEST_F(EventLogTest, RecordLayout) {
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 500));
    EventRecordCursor cursor;
    InitEventCursor(&cursor);
    ASSERT_TRUE(log.BeginRecord(GNRL_EV_VIRUS_FOUND, 0x42, &cursor));
    const char16_t path[] = u"abc";
    EXPECT_TRUE(AddEventField(&cursor, EVENT_FIELD_WIDE_STRING, path, sizeof(path)));
    DWORD sixty = 60;
    EXPECT_TRUE(AddEventField(&cursor, EVENT_FIELD_U32, &sixty, 4));
    EndEventRecord(&cursor);
    EXPECT_FALSE(AddEventField(&cursor, EVENT_FIELD_U32, &sixty, 4));  // the record has ended

    ParsedLog parsed = Parse(Host("zepee-0.log"));
    ASSERT_EQ(parsed.records.size(), 1u);
    const ParsedRecord& r = parsed.records[0];
    EXPECT_EQ(r.entry.type, GNRL_EV_VIRUS_FOUND);
    EXPECT_EQ(r.entry.taskTag, 0x42);
    // The first record begins behind the whole index of 500 slots, at 16 + 4000 = 4016, however
    // few slots are in use.
    EXPECT_EQ(r.entry.offset, 16u + 8u * 500u);
    EXPECT_NEAR(static_cast<double>(r.entry.time), static_cast<double>(time(nullptr)), 5.0);
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[0].type, EVENT_FIELD_WIDE_STRING);
    EXPECT_EQ(r.fields[0].data.size(), 8u);
    EXPECT_EQ(r.fields[1].type, EVENT_FIELD_U32);
    EXPECT_EQ(U32Of(r.fields[1]), 60u);
    Bytes raw = ReadHost(Host("zepee-0.log"));
    EventRecordHeader rh;
    std::memcpy(&rh, raw.data() + r.entry.offset, sizeof(rh));
    // A field costs an 8-byte header plus its data, so the text takes 16 and the number 12, 28
    // together. The 4 bytes of the record header are not counted.
    EXPECT_EQ(rh.fieldBytes, 8 + 8 + 8 + 4);
    EXPECT_EQ(rh.fieldCount, 2);
    EXPECT_EQ(raw.size(), 16u + 8u * 500u + 4u + 28u);
}

TEST_F(EventLogTest, FieldThatWouldPassTheRecordCountIsRefusedAndEndsTheRecord) {
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 500));
    EventRecordCursor cursor;
    InitEventCursor(&cursor);
    ASSERT_TRUE(log.BeginRecord(QR_EV_SKIPED, EVENT_TASK_NONE, &cursor));
    // One byte too many for the 16-bit fieldBytes: 65528 bytes of data plus the 8-byte field
    // header make 65536.
    std::vector<BYTE> big(0xFFFF - 8 + 1);
    EXPECT_FALSE(AddEventField(&cursor, EVENT_FIELD_WIDE_STRING, big.data(), static_cast<DWORD>(big.size())));
    // The refusal itself gives up the lock, so other writers need not wait for EndEventRecord.
    EXPECT_FALSE(cursor.holdsLock);
    EXPECT_FALSE(AddEventField(&cursor, EVENT_FIELD_U32, big.data(), 4));
    EndEventRecord(&cursor);
    EXPECT_FALSE(AddEventField(&cursor, EVENT_FIELD_U32, nullptr, 4));
    // The log goes on; the refused record stays in the index without fields.
    ASSERT_TRUE(WriteRecord(log, QR_EV_RTP_STARTED, 1));
    ParsedLog parsed = Parse(Host("zepee-0.log"));
    ASSERT_EQ(parsed.records.size(), 2u);
    EXPECT_TRUE(parsed.records[0].fields.empty());
    EXPECT_EQ(parsed.records[1].fields.size(), 1u);
}

// Index entries store a 16-bit offset, so a file can be full while slots are free. A record here
// takes 4 + 12 + 528 = 544 bytes. From 4016 on, the 114th begins at 65488 and the next would begin
// at 66032, past 0xFFFF.
TEST_F(EventLogTest, NoRecordBeginsBeyondTheSixteenBitOffset) {
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 500));
    const std::u16string longPath(259, u'p');
    int written = 0;
    // Ends with the first record that lands in the newer file, which is why the older one holds
    // written - 1.
    while (log.File(1).GetCount() == 0) {
        ASSERT_TRUE(WriteRecord(log, GNRL_EV_OBJECT_DELETED, written, longPath));
        ++written;
    }
    // The older file took as many records as its offsets allow, far fewer than 500.
    ParsedLog older = Parse(Host("zepee-0.log"));
    EXPECT_LT(older.header.count, 500);
    EXPECT_EQ(older.records.size(), static_cast<std::size_t>(written - 1));
    for (const ParsedRecord& r : older.records) ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_GT(older.size, 0xFFFFu);
    // Once the newer file is as full, the pair rotates though no index is full.
    while (Leftovers().empty()) ASSERT_TRUE(WriteRecord(log, GNRL_EV_OBJECT_DELETED, written++, longPath));
    EXPECT_EQ(Parse(Host("zepee-1.log")).records.size(), 1u);
    // The records are equal in size, so both files filled up at the same point and the new older
    // file has as many as the dropped one.
    EXPECT_EQ(Parse(Host("zepee-0.log")).records.size(), older.records.size());
}

TEST_F(EventLogTest, OpenCreatesMissingAndReplacesForeignFiles) {
    {
        CEventLog log;
        ASSERT_TRUE(log.Open(u"\\Reports", 500));
        for (DWORD i = 0; i < 3; ++i) ASSERT_TRUE(WriteRecord(log, QR_EV_RTP_STOPPED, i));
        // An unusual generation shows below that a recreated newer file is numbered from the older
        // one: 7 gives 8.
        ASSERT_TRUE(log.File(0).SetGeneration(7));
    }
    ASSERT_TRUE(DeleteFileW(u"\\Reports\\zepee-1.log"));
    {
        std::ofstream(Host("ztb12.tmp")) << "x";
        std::ofstream(Host("ZTBother")) << "y";
        CEventLog log;
        ASSERT_TRUE(log.Open(u"\\Reports", 500));
        EXPECT_EQ(log.File(0).GetCount(), 3);
        EXPECT_EQ(log.File(1).GetCount(), 0);
        EXPECT_EQ(log.File(1).GetGeneration(), 8u);
        EXPECT_TRUE(Leftovers().empty());
        // Checked on its own because Leftovers matches lower case only, while the clean-up in Open
        // must ignore case.
        EXPECT_FALSE(std::filesystem::exists(Host("ZTBother")));
    }
    std::ofstream(Host("zepee-0.log"), std::ios::trunc) << "RRQF and more than sixteen bytes";
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 500));
    EXPECT_EQ(log.File(0).GetCount(), 0);
    EXPECT_EQ(Parse(Host("zepee-0.log")).size, 16u + 8u * 500u);
    // The replaced older file starts over at generation 0, so the newer one, which had 8, is
    // renumbered to 1.
    EXPECT_EQ(log.File(1).GetGeneration(), 1u);
}

// A log whose Open failed can still be called: BeginRecord refuses and takes no lock, and the
// cursor can be ended as usual.
TEST_F(EventLogTest, OpenOfAMissingFolderOrAnOverlongOneFails) {
    CEventLog log;
    EXPECT_FALSE(log.Open(u"\\No Such Folder", 500));
    EventRecordCursor cursor;
    InitEventCursor(&cursor);
    EXPECT_FALSE(log.BeginRecord(QR_EV_RTP_STARTED, EVENT_TASK_NONE, &cursor));
    EXPECT_FALSE(cursor.holdsLock);
    EndEventRecord(&cursor);
    std::u16string deep = u"\\" + std::u16string(245, u'd');
    EXPECT_FALSE(log.Open(deep.c_str(), 500));
}

// The lock taken by BeginRecord spans all fields of a record, so threads sharing one log must
// produce whole records in some order. Mixed fields would show as a task tag, text and numbers
// that disagree.
TEST_F(EventLogTest, WritersOfSeveralThreadsNeverInterleave) {
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 500));
    // 240 records together, under the 500 slots, so they all land in the older file.
    constexpr int THREADS = 4, EACH = 60;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < EACH; ++i) {
                EventRecordCursor cursor;
                InitEventCursor(&cursor);
                ASSERT_TRUE(log.BeginRecord(QR_EV_SCAN_FILES_RESULT, static_cast<BYTE>(t), &cursor));
                std::u16string text = zep::WideFormat(u"thread %d record %d", t, i);
                DWORD values[2] = {static_cast<DWORD>(t), static_cast<DWORD>(i)};
                ASSERT_TRUE(AddEventField(&cursor, EVENT_FIELD_U32, &values[0], 4));
                ASSERT_TRUE(AddEventField(&cursor, EVENT_FIELD_WIDE_STRING, text.c_str(),
                                          static_cast<DWORD>(2 * (text.size() + 1))));
                ASSERT_TRUE(AddEventField(&cursor, EVENT_FIELD_U32, &values[1], 4));
                EndEventRecord(&cursor);
            }
        });
    }
    for (auto& w : writers) w.join();
    ParsedLog older = Parse(Host("zepee-0.log"));
    ASSERT_EQ(older.records.size(), static_cast<std::size_t>(THREADS * EACH));
    for (const ParsedRecord& r : older.records) {
        ASSERT_EQ(r.fields.size(), 3u);
        DWORD t = U32Of(r.fields[0]), i = U32Of(r.fields[2]);
        EXPECT_EQ(r.entry.taskTag, t);
        std::u16string text = zep::WideFormat(u"thread %u record %u", t, i);
        EXPECT_EQ(r.fields[1].data.size(), 2 * (text.size() + 1));
        EXPECT_EQ(std::memcmp(r.fields[1].data.data(), text.c_str(), r.fields[1].data.size()), 0);
    }
}

// Limits the size of every file this process writes, so that a write at a file's end fails
// as on a full disk.
void LimitFileSize(rlim_t bytes) {
    // Without this the kernel would end the process with SIGXFSZ at a write past the limit; with
    // the signal ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays at infinity, so a later call in the same process can raise the soft one
    // again.
    rlimit limit{bytes, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A failed append must not be taken for a full file, which would start a rotation and drop the
// older half.
TEST_F(EventLogTest, WriteFailureInAFileThatIsNotFullDropsOnlyThatRecord) {
    // In the fast style the child is a plain fork that goes on from here with this test's device
    // and files; the threadsafe style would run the test anew in a new process.
    GTEST_FLAG_SET(death_test_style, "fast");
    {
        CEventLog log;
        ASSERT_TRUE(log.Open(u"\\Reports", 2));
        for (DWORD i = 1; i <= 3; ++i) ASSERT_TRUE(WriteRecord(log, QR_EV_FIREWALL_LEVEL, i));
    }
    EXPECT_EXIT(
        {
            CEventLog log;
            if (!log.Open(u"\\Reports", 2)) std::_Exit(2);
            LimitFileSize(std::filesystem::file_size(Host("zepee-1.log")));
            if (WriteRecord(log, QR_EV_FIREWALL_LEVEL, 4)) std::_Exit(3);  // the disk is "full"
            if (WriteRecord(log, QR_EV_FIREWALL_LEVEL, 5)) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Nothing rotated: the older file keeps its records, the newer its one.
    EXPECT_TRUE(Leftovers().empty());
    ParsedLog older = Parse(Host("zepee-0.log"));
    ParsedLog newer = Parse(Host("zepee-1.log"));
    ASSERT_EQ(older.records.size(), 2u);
    EXPECT_EQ(U32Of(older.records[0].fields[0]), 1u);
    ASSERT_EQ(newer.records.size(), 1u);
    EXPECT_EQ(U32Of(newer.records[0].fields[0]), 3u);
}

// With both files full the fifth record must rotate, and a 16-byte limit keeps the new 32-byte
// file from being made. Both files are then closed, record 5 is reported as failed, and the sixth
// must finish the rotation without dropping records 3 and 4.
TEST_F(EventLogTest, RotationThatFailedPartWayIsResumedWithoutDroppingMore) {
    GTEST_FLAG_SET(death_test_style, "fast");
    {
        CEventLog log;
        ASSERT_TRUE(log.Open(u"\\Reports", 2));
        for (DWORD i = 1; i <= 4; ++i) ASSERT_TRUE(WriteRecord(log, QR_EV_FIREWALL_LEVEL, i));
    }
    EXPECT_EXIT(
        {
            CEventLog log;
            if (!log.Open(u"\\Reports", 2)) std::_Exit(2);
            // The new newer file cannot be made: the rotation stops after the renames.
            LimitFileSize(16);
            if (WriteRecord(log, QR_EV_FIREWALL_LEVEL, 5)) std::_Exit(3);
            if (log.File(0).IsOpen() || log.File(1).IsOpen()) std::_Exit(4);
            LimitFileSize(RLIM_INFINITY);
            if (!WriteRecord(log, QR_EV_FIREWALL_LEVEL, 6)) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ParsedLog older = Parse(Host("zepee-0.log"));
    ParsedLog newer = Parse(Host("zepee-1.log"));
    ASSERT_EQ(older.records.size(), 2u);
    EXPECT_EQ(U32Of(older.records[0].fields[0]), 3u);  // the newer half survived both tries
    EXPECT_EQ(U32Of(older.records[1].fields[0]), 4u);
    ASSERT_EQ(newer.records.size(), 1u);
    EXPECT_EQ(U32Of(newer.records[0].fields[0]), 6u);
    EXPECT_EQ(newer.header.generation, older.header.generation + 1);
}

// A second process opens and closes the log 300 times while this one appends. If its header
// rewrite put back an old count, records would vanish or be overwritten, which the check of all
// 700 values would show.
TEST_F(EventLogTest, AnotherCopyOpeningTheLogWhileRecordsAreWrittenLosesNothing) {
    CEventLog log;
    ASSERT_TRUE(log.Open(u"\\Reports", 500));
    // As the GUI does: open (which rewrites the newer file's header), close, again.
    const std::string helper = zep::testing::BinaryDir() + "/store_eventlog_opener";
    // The helper prints a word after its first open. Waiting for it on this pipe means that
    // writing starts when the other process is known to be at work.
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        dup2(started[1], STDOUT_FILENO);
        close(started[0]);
        close(started[1]);
        execl(helper.c_str(), helper.c_str(), device_.Root().c_str(), "\\Reports", "300",
              static_cast<char*>(nullptr));
        // Reached when execl fails. _Exit leaves without running destructors in the child, which
        // would otherwise act on the device it shares with the parent.
        std::_Exit(127);
    }
    // The parent must drop its write end, or the read below would wait for ever if the helper died
    // without printing.
    close(started[1]);
    char line[8] = {};
    ASSERT_GT(read(started[0], line, sizeof(line)), 0) << "the other copy did not open the log";
    close(started[0]);
    // 500 fill the older file and 200 go to the newer, so no rotation drops a record before the
    // check.
    constexpr DWORD RECORDS = 700;
    for (DWORD i = 0; i < RECORDS; ++i) ASSERT_TRUE(WriteRecord(log, QR_EV_UPDATE_RESULT, i, u"http://u/"));
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ParsedLog older = Parse(Host("zepee-0.log"));
    ParsedLog newer = Parse(Host("zepee-1.log"));
    ASSERT_EQ(older.records.size() + newer.records.size(), RECORDS);
    for (DWORD i = 0; i < RECORDS; ++i) {
        const ParsedRecord& r = i < 500 ? older.records[i] : newer.records[i - 500];
        ASSERT_EQ(r.fields.size(), 2u) << i;
        EXPECT_EQ(U32Of(r.fields[0]), i);
    }
    EXPECT_EQ(newer.header.generation, older.header.generation + 1);
}

}  // namespace
