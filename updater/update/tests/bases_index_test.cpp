// The update index: key search across windows, the parse and its failures, the date compare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "bases_index.h"
#include "index_fixture.h"
#include "update_server_list.h"
#include "zep/store/time_conversions.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::update::BasesIndexEntry;
using zep::update::findInFile;
using zep::update::isIndexNewer;
using zep::update::parseBasesIndex;

// Gives each test its own temporary device. Tests write the index through the device's host path
// and read it back as \index.xml through the file calls the parser uses, so Write has to come
// before Open.
class BasesIndexTest : public ::testing::Test {
protected:
    void Write(const std::string& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before it is opened for reading. Binary mode keeps CR LF pairs as they are,
        // which the 5-byte gap depends on.
        std::ofstream(device_.Host("index.xml"), std::ios::binary) << bytes;
    }
    zep::UniqueHandle Open() {
        return zep::UniqueHandle(CreateFileW(u"\\index.xml", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    }
    zep::testing::TempDevice device_;
};

// The key has 9 bytes, so 1015 is the last offset that fits whole in the first window and 1016 the
// first that is cut. The second window ends at 2038, which makes 2030 its last whole offset; 2035
// is found only in the third, and 5000 in the fifth.
TEST_F(BasesIndexTest, FindsAKeyWhereverItLiesAgainstTheWindows) {
    const std::string key = "FileSign=";
    // Offsets around the ends of the first and second windows (the second starts at 1015).
    for (DWORD offset : {0u, 1u, 1014u, 1015u, 1016u, 1020u, 1023u, 1024u, 2028u, 2030u, 2035u, 5000u}) {
        // The filler shares no byte with the key, so the first match can only be the planted one.
        std::string bytes(offset, 'x');
        bytes += key + "\"v\"";
        bytes += std::string(10, 'y');
        Write(bytes);
        auto file = Open();
        ASSERT_TRUE(file);
        DWORD found = 0;
        EXPECT_EQ(findInFile(file.get(), 0, key.c_str(), &found), 0) << offset;
        EXPECT_EQ(found, offset);
    }
}

TEST_F(BasesIndexTest, SearchStartsAtTheGivenOffsetAndReportsItsFailures) {
    Write("abcKEYdefKEYghi" + std::string(3000, '.'));
    auto file = Open();
    DWORD found = 0;
    // Offset 4 lies inside the first KEY, which starts at 3, so the search must pass it and report
    // the second at 9. From 10 on there is none left.
    EXPECT_EQ(findInFile(file.get(), 4, "KEY", &found), 0);
    EXPECT_EQ(found, 9u);
    EXPECT_EQ(findInFile(file.get(), 10, "KEY", &found), static_cast<int>(ERROR_NOT_FOUND));
    EXPECT_EQ(findInFile(file.get(), 0, "KEY", nullptr), 87);
    // These two lengths sit on either side of the limit. The 1023-byte key is accepted and moves
    // the window one byte at a time, which takes 1992 reads over these 3015 bytes.
    EXPECT_EQ(findInFile(file.get(), 0, std::string(1024, 'k').c_str(), &found), 87);
    EXPECT_EQ(findInFile(file.get(), 0, std::string(1023, 'k').c_str(), &found),
              static_cast<int>(ERROR_NOT_FOUND));
    // This value is no handle that the test opened; just a nonzero result is expected, since the
    // exact code is the system's.
    EXPECT_NE(findInFile(reinterpret_cast<HANDLE>(0x4321), 0, "KEY", &found), 0);
}

TEST_F(BasesIndexTest, KeysAfterABinaryZeroAreFound) {
    std::string bytes = "head";
    // The zero is added as a character because a literal holding it would be cut there on
    // conversion to a string. It is byte 4, so the marker starts at 5.
    bytes += '\0';
    bytes += "ZEP20SYM tail";
    Write(bytes);
    auto file = Open();
    DWORD found = 0;
    EXPECT_EQ(findInFile(file.get(), 0, "ZEP20SYM", &found), 0);
    EXPECT_EQ(found, 5u);
}

// The block in front of the marker holds a full set of keys with other values; a search from the
// start of the file would yield 1.1.1999 and /old/old.
TEST_F(BasesIndexTest, ParsesDatePathAndFileName) {
    // Keys before the section marker do not count.
    Write(zep::testing::MakeIndex("18122026", "bases/v2", "zep20sym.avc",
                                  "FileDate=\"01011999\" RelativeSrvPath=\"old\"\r\n\t\tFilename=\"old\"\r\n\t\tFileSign=\"\" "));
    BasesIndexEntry entry{};
    ASSERT_EQ(parseBasesIndex(u"\\index.xml", &entry), 0);
    EXPECT_EQ(entry.day, 18);
    EXPECT_EQ(entry.month, 12);
    EXPECT_EQ(entry.year, 2026);
    EXPECT_EQ(std::u16string(entry.path), u"/bases/v2/zep20sym.avc");
}

TEST_F(BasesIndexTest, ValuesAcrossTheWindowsAndAtTheirSizeLimit) {
    // 199 bytes is the longest value accepted. The different paddings shift the keys and values
    // against the 1024-byte windows, and the values must come out whole each time.
    for (size_t pad : {900u, 1000u, 1010u, 2000u}) {
        Write(zep::testing::MakeIndex("02032027", std::string(199, 'p'), std::string(199, 'f'),
                                      std::string(pad, ' ')));
        BasesIndexEntry entry{};
        ASSERT_EQ(parseBasesIndex(u"\\index.xml", &entry), 0) << pad;
        EXPECT_EQ(std::u16string(entry.path), u"/" + std::u16string(199, u'p') + u"/" + std::u16string(199, u'f'));
        EXPECT_EQ(entry.month, 3);
    }
}

TEST_F(BasesIndexTest, BrokenIndexesFailTheParse) {
    std::string good = zep::testing::MakeIndex("18122026", "bases", "file.avc");
    // Removes just the key's name and leaves its value in place, so each such case fails on the
    // missing key alone.
    auto without = [&](const std::string& key) {
        std::string s = good;
        s.erase(s.find(key), key.size());
        return s;
    };
    // Each case pins the first error met. In "keys too close" the path value begins 17 bytes after
    // its key and Filename= follows at 20, so the computed end, 15, lies before the beginning. In
    // "date at the end" 4 of the 13 date bytes exist, and the short read fails before the path is
    // looked for.
    struct Case {
        const char* name;
        std::string bytes;
        int error;
    } cases[] = {
        {"no marker", without("ZEP20SYM"), static_cast<int>(ERROR_NOT_FOUND)},
        {"no date", without("FileDate="), static_cast<int>(ERROR_NOT_FOUND)},
        {"no path", without("RelativeSrvPath="), static_cast<int>(ERROR_NOT_FOUND)},
        {"no file name", without("Filename="), static_cast<int>(ERROR_NOT_FOUND)},
        {"no signature", without("FileSign="), static_cast<int>(ERROR_NOT_FOUND)},
        {"path of 200 bytes", zep::testing::MakeIndex("18122026", std::string(200, 'p'), "f"),
         static_cast<int>(ERROR_INVALID_DATA)},
        {"file name of 200 bytes", zep::testing::MakeIndex("18122026", "p", std::string(200, 'f')),
         static_cast<int>(ERROR_INVALID_DATA)},
        {"keys too close", "ZEP20SYM FileDate=\"18122026\" RelativeSrvPath=\"ab\"Filename=\"x\" FileSign=\"\"",
         static_cast<int>(ERROR_INVALID_DATA)},
        {"file name key before the path key",
         "ZEP20SYM Filename=\"x\"\r\n\t\tFileSign=\"\" FileDate=\"18122026\" RelativeSrvPath=\"p\"\r\n\t\tFilename=\"y\"",
         static_cast<int>(ERROR_INVALID_DATA)},
        {"date at the end", "ZEP20SYM RelativeSrvPath=\"p\"\r\n\t\tFilename=\"y\"\r\n\t\tFileSign=\"\" FileDate=\"1812",
         static_cast<int>(ERROR_HANDLE_EOF)},
    };
    for (const auto& c : cases) {
        Write(c.bytes);
        BasesIndexEntry entry{};
        EXPECT_EQ(parseBasesIndex(u"\\index.xml", &entry), c.error) << c.name;
    }
    BasesIndexEntry entry{};
    // Here the error comes from opening the file, before any search.
    EXPECT_EQ(parseBasesIndex(u"\\missing.xml", &entry), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

// Runs the date checks once per time zone. TZ belongs to the whole process, so the fixture saves
// it and puts it back for the tests that follow.
class IndexDateTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        savedTz_ = old ? old : "";
        hadTz_ = old != nullptr;
        setenv("TZ", GetParam(), 1);
        // Makes the C library take up the new TZ before the test converts any date.
        tzset();
    }
    void TearDown() override {
        // A TZ that was unset is removed again, not set to an empty string, because the two can
        // select different zones.
        if (hadTz_) setenv("TZ", savedTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_P(IndexDateTest, SameDayIsNotNewerNextDayIsAndNoBasesAlwaysAre) {
    // A winter and a summer day: the installed date is local midnight as the service takes it.
    struct Day {
        // The set also holds 28 March 2026, the day before the Central European change to summer
        // time, and 31 December, where the next day falls in another year.
        int day, month, year;
    } days[] = {{15, 1, 2026}, {15, 7, 2026}, {28, 3, 2026}, {31, 12, 2025}};
    for (const auto& d : days) {
        DWORD installed = MakeLocalTime(static_cast<WORD>(d.year), static_cast<WORD>(d.month),
                                        static_cast<WORD>(d.day), 0, 0, 0);
        std::tm midnight{};
        midnight.tm_mday = d.day;
        // tm counts months from 0 and years from 1900: 15 January 2026 is month 0 of year 126.
        midnight.tm_mon = d.month - 1;
        midnight.tm_year = d.year - 1900;
        midnight.tm_isdst = -1;  // the zone's own rule for that day
        // Ties MakeLocalTime to the C library first; the comparisons below use it on both sides
        // and would not show an error common to both.
        ASSERT_EQ(installed, static_cast<DWORD>(std::mktime(&midnight))) << GetParam();
        BasesIndexEntry same{d.day, d.month, d.year, {}};
        EXPECT_FALSE(isIndexNewer(same, installed)) << d.day << "." << d.month;
        // Subtracting 1 stays within the month because no day in the list is the 1st.
        BasesIndexEntry older{d.day - 1, d.month, d.year, {}};
        EXPECT_FALSE(isIndexNewer(older, installed));
        // A 31st rolls over to 1 January, which holds only because December's is the one 31st in
        // the list; another month's would need its own rule.
        BasesIndexEntry next = d.day == 31 ? BasesIndexEntry{1, 1, d.year + 1, {}}
                                           : BasesIndexEntry{d.day + 1, d.month, d.year, {}};
        EXPECT_TRUE(isIndexNewer(next, installed)) << d.day << "." << d.month;
        EXPECT_TRUE(isIndexNewer(same, 0));
    }
    // Even with no bases installed, a date out of range must not count as newer.
    BasesIndexEntry garbage{0, 0, 0, {}};
    EXPECT_FALSE(isIndexNewer(garbage, 0));
}

// The POSIX sign runs against the usual one: EST5 is west of Greenwich, NZST-12 east. M3.5.0 means
// the last Sunday of March. The set has a zone without summer time, two northern ones and a
// southern one, where January is the summer month.
INSTANTIATE_TEST_SUITE_P(TimeZones, IndexDateTest,
                         ::testing::Values("UTC0", "CET-1CEST,M3.5.0,M10.5.0/3",
                                           "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"));

TEST(ServerListTest, EntriesFollowEachDollar) {
    using zep::update::splitServerList;
    // Text before the first dollar sign is no entry, so a list without one is empty.
    EXPECT_TRUE(splitServerList("no servers here").empty());
    EXPECT_TRUE(splitServerList("").empty());
    EXPECT_EQ(splitServerList("ignored$a.example$b.example/mirror$c"),
              (std::vector<std::string>{"a.example", "b.example/mirror", "c"}));
    std::string many;
    // Sixty entries, s0 to s59, go in; the list stops at 50, so the last one kept is s49.
    for (int i = 0; i < 60; ++i) many += "$s" + std::to_string(i);
    auto entries = splitServerList(many.c_str());
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.back(), "s49");
}

}  // namespace
