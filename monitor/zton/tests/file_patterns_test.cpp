// The file-type patterns: loading them from a bases file and testing a file's first 64 bytes.
#include <gtest/gtest.h>

#include "bases_builder.h"
#include "file_patterns.h"
#include "zep/testing/temp_device.h"
#include "zton/monitor_request.h"

namespace {

using namespace zton;
using namespace zton::testing;

// Joins records and loose tag bytes into one plain stream; the end tag 12 is not added, so a test
// must put it in itself.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class PatternFileTest : public ::testing::Test {
protected:
    // Writes through the host path and returns the device path of the same file. The name is
    // widened char by char, so it must be ASCII.
    std::u16string Write(const std::string& name, const Bytes& bytes) {
        WriteHostFile(device_.Host(name), bytes);
        return u"\\" + std::u16string(name.begin(), name.end());
    }
    zep::testing::TempDevice device_;
};

TEST_F(PatternFileTest, RecordsAreReadAndSkippedByTheirTags) {
    // The payloads hold values that would fail as tags: the 7 after tag 3 is an unknown tag if the
    // reader does not skip it. Tags 1 and 2 carry a length first, here 3 and 2.
    Bytes stream = Concat({{0, 1, 3, 'a', 'b', 'c', 2, 2, 9, 9, 3, 7, 4, 7, 5, 1, 2, 6, 1, 2, 14, 1, 0},
                           FileTypeRecord(2, {'M', 'Z'}), FileTypeRecord(0, {}), {12}});
    PatternList list;
    ASSERT_TRUE(LoadPatternFile(list, Write("a.avc", BasesFile(stream, true)).c_str()));
    // Of all these records the two with tag 13 become patterns, the one without bytes included.
    ASSERT_EQ(list.patterns.size(), 2u);
    EXPECT_EQ(list.patterns[0].length, 0);  // the later record stands first
    EXPECT_EQ(list.patterns[1].offset, 2);
    EXPECT_EQ(list.patterns[1].bytes[1], 'Z');
}

TEST_F(PatternFileTest, BadFilesFail) {
    // The unknown tag and the three oversized records are followed by the end tag, and the
    // oversized ones carry all their bytes, so the length itself must cause the failure. The short
    // record promises 4 bytes and has one.
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"no end tag", FileTypeRecord(0, {'A'})},
        {"unknown tag", {7, 12}},
        {"name above 32", Concat({{1, 33}, Bytes(33, 'n'), {12}})},
        {"signature above 64", Concat({{2, 65}, Bytes(65, 's'), {12}})},
        {"pattern above 8", Concat({{13, 1, 0, 9}, Bytes(9, 'p'), {12}})},
        {"short record", {13, 1, 0, 4, 'a'}},
    };
    for (const auto& c : cases) {
        PatternList list;
        EXPECT_FALSE(LoadPatternFile(list, Write("bad.avc", BasesFile(c.stream, false)).c_str())) << c.what;
    }
    PatternList list;
    EXPECT_FALSE(LoadPatternFile(list, u"\\missing.avc"));
}

// The checksum byte and the trailer are no tags: a stream without its end tag fails even where
// the checksum byte would read as the end tag.
TEST_F(PatternFileTest, TheStreamStopsAtTheDataEnd) {
    for (bool trailer : {false, true}) {
        bool found = false;
        // The filler is tag 3's payload, so changing it keeps the records valid while it moves the
        // checksum. The search ends at the first value whose checksum byte unscrambles to 12.
        for (int filler = 0; filler < 256 && !found; ++filler) {
            Bytes stream = Concat({FileTypeRecord(0, {'Q'}), {3, static_cast<std::uint8_t>(filler)}});
            Bytes file = BasesFile(stream, trailer);
            if (ChecksumAsPlain(file, trailer) != 12) continue;
            found = true;
            PatternList list;
            EXPECT_FALSE(LoadPatternFile(list, Write("c.avc", file).c_str())) << trailer;
        }
        // Without this check the test would pass untested if no filler gave 12.
        EXPECT_TRUE(found);
    }
}

TEST_F(PatternFileTest, AFailedLoadKeepsTheCurrentList) {
    ASSERT_TRUE(LoadPatterns(Write("good.avc", BasesFile(Concat({FileTypeRecord(0, {'P', 'K'}), {12}}), false)).c_str()));
    auto before = CurrentPatterns();
    // The record itself is well formed and just the end tag is absent, so a loader that published
    // patterns while reading would show 'M' here.
    EXPECT_FALSE(LoadPatterns(Write("bad.avc", BasesFile(FileTypeRecord(0, {'M'}), false)).c_str()));
    // Compares the pointers: the very same list must stay current, not an equal copy.
    EXPECT_EQ(CurrentPatterns(), before);
    ASSERT_EQ(before->patterns.size(), 1u);
    EXPECT_EQ(before->patterns[0].bytes[0], 'P');
}

TEST(FileHeadTest, PatternsAndTheTestPrefix) {
    // Takes the first 64 bytes, so the input must have at least that many; a lambda cannot return
    // a raw array, hence the std::array.
    auto head = [](const Bytes& bytes) {
        std::uint8_t out[64];
        std::copy(bytes.begin(), bytes.begin() + 64, out);
        return std::to_array(out);
    };
    auto match = [&](const PatternList* list, const Bytes& bytes) {
        auto array = head(bytes);
        const std::uint8_t(&raw)[64] = *reinterpret_cast<const std::uint8_t(*)[64]>(array.data());
        return MatchFileHead(list, raw);
    };
    Bytes plain(64, 'a');
    // With no pattern list the test prefix alone decides. It is 16 bytes long, so 48 is the last
    // offset where it fits in the 64-byte head.
    EXPECT_TRUE(match(nullptr, WithTestPrefix(64, 0)));
    EXPECT_TRUE(match(nullptr, WithTestPrefix(64, 48)));
    EXPECT_FALSE(match(nullptr, WithTestPrefix(64, 49)));
    EXPECT_FALSE(match(nullptr, plain));

    // The head is all 'a', so the patterns at 60 and -1 are refused for their place and not their
    // bytes: 56 + 8 ends exactly at 64, 60 + 8 would end at 68. A pattern without bytes matches
    // whatever the file holds.
    struct Case {
        const char* what;
        FilePattern pattern;
        bool matches;
    } cases[] = {
        {"at 0", {0, 2, {'a', 'a'}}, true},
        {"at 56, length 8", {56, 8, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}}, true},
        {"at 60, length 8", {60, 8, {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}}, false},
        {"negative offset", {-1, 1, {'a'}}, false},
        {"count 0", {5, 0, {}}, true},
        {"other bytes", {0, 2, {'M', 'Z'}}, false},
    };
    for (const auto& c : cases) {
        PatternList list;
        list.patterns.push_back(c.pattern);
        EXPECT_EQ(match(&list, plain), c.matches) << c.what;
    }
}

}  // namespace

namespace {

TEST(MonitorRequestTest, OnlyTheMonitorsFormIsAcceptedWithTheServicesSettings) {
    const zton::MonitorSettings sent{1, 0, 0x21, 3, 777, 0};
    // Flags, action and timeout differ from those in sent, so the checks below can tell that
    // acceptance overwrote them.
    auto request = [] {
        CScanObject record = MakeScanRequest();
        record.name[0] = u'\\';
        record.monitorID = 1;
        record.flags = 0xFFFF;
        record.action = 9;
        record.timeout = -1;
        return record;
    };
    CScanObject good = request();
    ASSERT_TRUE(zton::AcceptMonitorRequest(good, sent));
    EXPECT_EQ(good.flags, 0x21u);
    EXPECT_EQ(good.action, 3);
    EXPECT_EQ(good.timeout, 777);

    // Each refused record differs from the accepted form in one respect: the object type, the
    // monitor id or the missing terminator.
    CScanObject memory = request();
    memory.object_type = 1;
    EXPECT_FALSE(zton::AcceptMonitorRequest(memory, sent));
    CScanObject other = request();
    other.monitorID = 0;
    EXPECT_FALSE(zton::AcceptMonitorRequest(other, sent));
    CScanObject unterminated = request();
    // Fills the whole field, leaving no null at which a reader of the name would stop.
    std::fill(std::begin(unterminated.name), std::end(unterminated.name), u'a');
    EXPECT_FALSE(zton::AcceptMonitorRequest(unterminated, sent));
}

}  // namespace
