/*
 * Checks the time calls against known dates, the host's clocks and the C library's time-zone data.
 * Fixed dates go through both conversions, including the edges of the accepted range. The zone
 * tests switch TZ for the whole process through a scope object that restores it, and those that
 * need a named zone skip when its file is absent. The tick tests bracket GetTickCount between two
 * monotonic readings and share one process-wide offset, so the test that sets it puts it back to
 * 0. The environment offset is loaded once per process, so it is tested by running this binary
 * again as a child.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

// 134774 days * 86400 s * 10000000 ticks.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

SYSTEMTIME Make(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                WORD ms = 0) {
    // Zeroing leaves wDayOfWeek at 0, so a test that compares whole structures has to fill in the
    // expected day itself.
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    return st;
}

// The check is EXPECT because ASSERT cannot be used in a function that returns a value. After a
// refused date ft is still zero, so the caller goes on with 0.
ULONGLONG ToFileTime(const SYSTEMTIME& st) {
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return zep::FileTimeToU64(ft);
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string first, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", zone, 1);
        // localtime_r is not required to reread TZ, so the change is applied explicitly here and
        // again on restore.
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    // Keeps a TZ that was not set apart from one that was, so that the destructor can remove the
    // variable again.
    bool hadOld_ = false;
};

// Without this check an unknown zone name would quietly act as UTC, and the tests would fail on
// wrong biases instead of skipping.
bool HaveZone(const char* name) {
    return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + name);
}

TEST(SystemTimeToFileTime, KnownMomentsAroundBothEpochs) {
    struct Case {
        SYSTEMTIME st;
        ULONGLONG ticks;
        WORD dayOfWeek;
    };
    // The 2038 row is 2^31 seconds after 1970, one more than a signed 32-bit count can hold, and
    // the 2106 row is 2^32 - 1 seconds. The 1969 row lies one millisecond before the Unix epoch,
    // where DaysFromCivil returns -1.
    const Case cases[] = {
        {Make(1601, 1, 1), 0, 1},                                  // Monday
        {Make(1601, 1, 1, 0, 0, 0, 1), 10000, 1},
        {Make(1601, 1, 2), 864000000000ull, 2},
        {Make(1970, 1, 1), kUnixEpochAsFileTime, 4},               // Thursday
        {Make(1969, 12, 31, 23, 59, 59, 999), kUnixEpochAsFileTime - 10000, 3},
        {Make(2000, 2, 29, 12), 125962992000000000ull, 2},
        {Make(2038, 1, 19, 3, 14, 8), kUnixEpochAsFileTime + 2147483648ull * 10000000, 2},
        {Make(2106, 2, 7, 6, 28, 15), kUnixEpochAsFileTime + 4294967295ull * 10000000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToFileTime(c.st), c.ticks) << c.st.wYear;
        FILETIME ft = zep::U64ToFileTime(c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        SYSTEMTIME expected = c.st;
        expected.wDayOfWeek = c.dayOfWeek;
        // Comparing bytes works because SYSTEMTIME is eight WORDs without padding; it also catches
        // a field that the conversion left unset.
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << c.st.wYear;
    }
}

TEST(SystemTimeToFileTime, RefusesInvalidFieldsWithWin32Rules) {
    // Each entry breaks a single field, mostly by the smallest step: 1600 and 30828 sit just
    // outside the years, and 1900 is a century that is not a leap year.
    const SYSTEMTIME invalid[] = {
        Make(1600, 12, 31), Make(30828, 1, 1),     Make(2023, 0, 1),  Make(2023, 13, 1),
        Make(2023, 1, 0),   Make(2023, 4, 31),     Make(2023, 2, 29), Make(1900, 2, 29),
        Make(2023, 1, 1, 24), Make(2023, 1, 1, 0, 60), Make(2023, 1, 1, 0, 0, 60),
        Make(2023, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : invalid) {
        FILETIME ft{};
        // Clears the code left by the previous entry, which would otherwise satisfy the check
        // below.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Leap days that exist; the day of the week given is ignored.
    SYSTEMTIME leap = Make(2000, 2, 29);
    // 2000-02-29 was a Tuesday (2), so 6 is deliberately wrong and must not cause a refusal.
    leap.wDayOfWeek = 6;
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
    // The second value is the last millisecond SystemTimeToFileTime accepts.
    SYSTEMTIME leap2024 = Make(2024, 2, 29), last = Make(30827, 12, 31, 23, 59, 59, 999);
    EXPECT_TRUE(SystemTimeToFileTime(&leap2024, &ft));
    EXPECT_TRUE(SystemTimeToFileTime(&last, &ft));
}

TEST(FileTimeToSystemTime, LeapYearsAndTheTopOfTheRange) {
    // Day after 28 February in leap and common years.
    struct Case {
        WORD year;
        WORD month;
        WORD day;
    };
    // 1900 and 2100 are divisible by 100 but not by 400, so 28 February is followed by 1 March;
    // 2000 is divisible by 400 and has the 29th.
    const Case cases[] = {{2000, 2, 29}, {1900, 3, 1}, {2100, 3, 1}, {2024, 2, 29}, {2023, 3, 1}};
    for (const auto& c : cases) {
        FILETIME ft = zep::U64ToFileTime(ToFileTime(Make(c.year, 2, 28)) + 864000000000ull);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wMonth, c.month) << c.year;
        EXPECT_EQ(st.wDay, c.day) << c.year;
    }
    FILETIME top = zep::U64ToFileTime(0x7FFFFFFFFFFFFFFFull);
    SYSTEMTIME st{};
    EXPECT_TRUE(FileTimeToSystemTime(&top, &st));
    // The two directions have different limits: the largest FILETIME falls in 30828, a year that
    // SystemTimeToFileTime refuses, so this value cannot be converted back.
    EXPECT_EQ(st.wYear, 30828);
    FILETIME beyond = zep::U64ToFileTime(0x8000000000000000ull);
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CompareFileTime, OrdersByBothHalves) {
    // The values differ by one tick across the 32-bit boundary: a has high half 1 and low half 0,
    // b has high half 0 and a low half of all ones. Comparing the low halves first would reverse
    // the order.
    FILETIME a = zep::U64ToFileTime(0x100000000ull), b = zep::U64ToFileTime(0xFFFFFFFFull);
    EXPECT_EQ(CompareFileTime(&a, &b), 1);
    EXPECT_EQ(CompareFileTime(&b, &a), -1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(SystemTime, NowAgreesWithTheHostClock) {
    // time() reads a coarser clock that may lag behind: compare with the precise one.
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    clock_gettime(CLOCK_REALTIME, &after);
    // Cut to whole seconds like tv_sec, so the bounds hold even when all three readings fall
    // within one second. This expects a device clock offset of 0, which GetSystemTimeAsFileTime
    // would otherwise add.
    auto seconds = static_cast<std::int64_t>((zep::FileTimeToU64(ft) - kUnixEpochAsFileTime) / 10000000);
    EXPECT_GE(seconds, before.tv_sec);
    EXPECT_LE(seconds, after.tv_sec);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
}

TEST(LocalTime, BerlinBiasAndDaylightSavingChange) {
    if (!HaveZone("Europe/Berlin")) GTEST_SKIP() << "tzdata is not installed";
    ScopedTimeZone zone("Europe/Berlin");
    // 2024-03-31 01:00 UTC: CET (bias -60) becomes CEST (bias -120).
    const std::int64_t change = 1711846800;
    // Bias is UTC minus local time in minutes, so a zone ahead of UTC is negative. The two checks
    // sit on either side of the exact second of change.
    EXPECT_EQ(zep::LocalBiasAt(change - 1), -60);
    EXPECT_EQ(zep::LocalBiasAt(change), -120);
    EXPECT_EQ(zep::LocalBiasAt(0), -60);

    TIME_ZONE_INFORMATION tzi{};
    DWORD id = GetTimeZoneInformation(&tzi);
    // Which of the two is returned depends on the date the test runs; the values below do not.
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(tzi.Bias, -60);
    EXPECT_EQ(tzi.StandardBias, 0);
    // Relative to Bias, not a total: -60 + -60 gives the -120 of summer.
    EXPECT_EQ(tzi.DaylightBias, -60);
    // Daylight saving starts on the last Sunday of March at 02:00 standard time and ends on
    // the last Sunday of October at 03:00 daylight time.
    EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
    EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);
    EXPECT_EQ(tzi.DaylightDate.wDay, 5);
    EXPECT_EQ(tzi.DaylightDate.wHour, 2);
    EXPECT_EQ(tzi.StandardDate.wMonth, 10);
    EXPECT_EQ(tzi.StandardDate.wDayOfWeek, 0);
    EXPECT_EQ(tzi.StandardDate.wDay, 5);
    // The rule holds the wall clock before the change: 01:00 UTC plus the two hours of CEST is
    // 03:00, although the clock then goes back to 02:00.
    EXPECT_EQ(tzi.StandardDate.wHour, 3);
    EXPECT_EQ(zep::WideToUtf8(tzi.StandardName), "CET");
    EXPECT_EQ(zep::WideToUtf8(tzi.DaylightName), "CEST");
}

TEST(LocalTime, NewYorkRulesUseTheSecondSundayAndTheFirst) {
    if (!HaveZone("America/New_York")) GTEST_SKIP() << "tzdata is not installed";
    ScopedTimeZone zone("America/New_York");
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, 300);
    EXPECT_EQ(tzi.DaylightBias, -60);
    EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
    // A second Sunday falls on the 8th to the 14th, and (8 - 1) / 7 + 1 = (14 - 1) / 7 + 1 = 2.
    EXPECT_EQ(tzi.DaylightDate.wDay, 2);
    EXPECT_EQ(tzi.DaylightDate.wHour, 2);
    EXPECT_EQ(tzi.StandardDate.wMonth, 11);
    EXPECT_EQ(tzi.StandardDate.wDay, 1);
    EXPECT_EQ(tzi.StandardDate.wHour, 2);
    // 2024-11-03 06:00 UTC: EDT (bias 240) becomes EST (bias 300).
    EXPECT_EQ(zep::LocalBiasAt(1730613600 - 1), 240);
    EXPECT_EQ(zep::LocalBiasAt(1730613600), 300);
}

TEST(LocalTime, SouthernZoneEndsDaylightSavingBeforeItStarts) {
    if (!HaveZone("Australia/Sydney")) GTEST_SKIP() << "tzdata is not installed";
    ScopedTimeZone zone("Australia/Sydney");
    TIME_ZONE_INFORMATION tzi{};
    GetTimeZoneInformation(&tzi);
    // January is in daylight time here, so the scan of the year meets the end of daylight saving
    // before its start, and Bias must still come from a standard-time probe.
    EXPECT_EQ(tzi.Bias, -600);
    EXPECT_EQ(tzi.DaylightBias, -60);
    // From the first Sunday of October at 02:00 to the first Sunday of April at 03:00.
    EXPECT_EQ(tzi.DaylightDate.wMonth, 10);
    EXPECT_EQ(tzi.DaylightDate.wDay, 1);
    EXPECT_EQ(tzi.DaylightDate.wHour, 2);
    EXPECT_EQ(tzi.StandardDate.wMonth, 4);
    // The weekday and occurrence are taken in local time, since the UTC date is still Saturday. In
    // 2024 the change at 6 April 16:00 UTC plus 11 hours is Sunday 7 April 03:00.
    EXPECT_EQ(tzi.StandardDate.wDay, 1);
    EXPECT_EQ(tzi.StandardDate.wHour, 3);
}

TEST(LocalTime, ZoneWithoutDaylightSaving) {
    // A POSIX rule string rather than a zone name, so no zone file is needed and the test does not
    // skip.
    ScopedTimeZone zone("UTC0");
    TIME_ZONE_INFORMATION tzi{};
    EXPECT_EQ(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(tzi.Bias, 0);
    // Month 0 means there is no change rule; both dates are cleared when the year has no pair of
    // transitions.
    EXPECT_EQ(tzi.DaylightDate.wMonth, 0);
}

TEST(LocalTime, LocalFileTimeUsesTheBiasInForceNow) {
    if (!HaveZone("Europe/Berlin")) GTEST_SKIP() << "tzdata is not installed";
    ScopedTimeZone zone("Europe/Berlin");
    LONG biasNow = zep::LocalBiasAt(time(nullptr));
    // Whatever the season of the date converted, the shift is today's bias.
    for (ULONGLONG date : {ToFileTime(Make(2024, 1, 15, 12)), ToFileTime(Make(2024, 7, 15, 12))}) {
        FILETIME utc = zep::U64ToFileTime(date), local{}, back{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        // The unsigned difference is cast to signed so that a shift in either direction reads
        // correctly. With a winter bias of -60 the expected shift is 60 * 600000000 = 36000000000
        // ticks.
        EXPECT_EQ(static_cast<LONGLONG>(zep::FileTimeToU64(local) - date),
                  -static_cast<LONGLONG>(biasNow) * 600000000);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(zep::FileTimeToU64(back), date);
    }
    // GetLocalTime is the system time moved by the same bias.
    SYSTEMTIME utcBefore{}, localNow{}, utcAfter{};
    // The local reading is taken between two system readings, which bound it once the bias is
    // undone.
    GetSystemTime(&utcBefore);
    GetLocalTime(&localNow);
    GetSystemTime(&utcAfter);
    FILETIME before{}, local{}, after{};
    ASSERT_TRUE(SystemTimeToFileTime(&utcBefore, &before));
    ASSERT_TRUE(SystemTimeToFileTime(&localNow, &local));
    ASSERT_TRUE(SystemTimeToFileTime(&utcAfter, &after));
    // A negative bias turns into a huge unsigned number, and the sum wraps modulo 2^64 to the
    // intended subtraction. All three times were cut to milliseconds in the same way, so they can
    // be compared directly.
    ULONGLONG localAsUtc = zep::FileTimeToU64(local) + static_cast<LONGLONG>(biasNow) * 600000000;
    EXPECT_GE(localAsUtc, zep::FileTimeToU64(before));
    EXPECT_LE(localAsUtc, zep::FileTimeToU64(after));
}

TEST(LocalTime, ShiftBelowTheEpochFails) {
    ScopedTimeZone zone("EST5");  // bias +300: local is behind UTC
    FILETIME utc = zep::U64ToFileTime(0), local{};
    // Local time would be 300 minutes before tick 0, which an unsigned FILETIME cannot hold, so
    // the shift is refused instead of wrapping.
    EXPECT_FALSE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The opposite direction adds the bias, so the same input gives 180000000000 ticks.
    EXPECT_TRUE(LocalFileTimeToFileTime(&utc, &local));
    EXPECT_EQ(zep::FileTimeToU64(local), 300ull * 600000000);
}

// Rounds down to milliseconds and wraps at 32 bits just as GetTickCount does, so the two can be
// compared exactly.
DWORD MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<ULONGLONG>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

// The tick read between two readings of the monotonic clock, both moved by the offset.
DWORD TickWithin(DWORD offset, DWORD* low, DWORD* high) {
    // This also uses up the one-time load of ZEP_TICK_OFFSET, so the GetTickCount below cannot
    // replace the offset with the one from the environment.
    zep::SetTickOffsetForTest(offset);
    *low = MonotonicMilliseconds() + offset;
    DWORD tick = GetTickCount();
    *high = MonotonicMilliseconds() + offset;
    return tick;
}

TEST(TickCount, OffsetReachesTheWrapAndUnsignedDifferencesHold) {
    // Adding 0u - raw cancels the current reading modulo 2^32, whatever the host's uptime. The
    // first offset then puts the tick at about 4294907296, 60000 short of the wrap, and the second
    // at about 60000.
    DWORD raw = MonotonicMilliseconds();
    DWORD lowBefore, highBefore, lowAfter, highAfter;
    // A minute before the wrap, then a minute after it.
    DWORD before = TickWithin(0u - raw - 60000u, &lowBefore, &highBefore);
    DWORD after = TickWithin(0u - raw + 60000u, &lowAfter, &highAfter);
    // Distances from the low reading are compared, not the values themselves, so the check still
    // holds if the wrap falls between low and high.
    EXPECT_LE(static_cast<DWORD>(before - lowBefore), static_cast<DWORD>(highBefore - lowBefore));
    EXPECT_LE(static_cast<DWORD>(after - lowAfter), static_cast<DWORD>(highAfter - lowAfter));
    EXPECT_GE(before, 0xFFFFFFFFu - 60000u);  // before the wrap
    EXPECT_GE(after, 60000u);                 // and past it
    // The upper limit is what proves the wrap, because a tick still short of it would also be at
    // least 60000.
    EXPECT_LT(after, 0x80000000u);
    // Compared by unsigned difference, the later tick is later.
    DWORD elapsed = after - before;
    // The offsets differ by 120000, and the real time between the two readings comes on top. The
    // next two checks bound that extra by the closest and the widest pair of readings.
    EXPECT_GE(elapsed, 120000u);
    EXPECT_GE(elapsed, static_cast<DWORD>(lowAfter - highBefore));
    EXPECT_LE(elapsed, static_cast<DWORD>(highAfter - lowBefore));
    zep::SetTickOffsetForTest(0);
}

// Run by the test below in a child process that has ZEP_TICK_OFFSET set.
TEST(TickCount, ChildSeesEnvironmentOffset) {
    const char* text = std::getenv("ZEP_TICK_OFFSET");
    // Both variables are required, so an ordinary run that merely has an offset set does not count
    // as the child.
    if (!text || !std::getenv("ZEP_TICK_CHILD")) GTEST_SKIP()
        << "runs as the child of EnvironmentOffsetReachesChildProcesses";
    // Converted modulo 2^32 as the loader does it: -123456789 becomes 4171510507.
    auto offset = static_cast<DWORD>(std::strtoll(text, nullptr, 10));
    DWORD low = MonotonicMilliseconds() + offset;
    DWORD tick = GetTickCount();
    DWORD high = MonotonicMilliseconds() + offset;
    EXPECT_LE(static_cast<DWORD>(tick - low), static_cast<DWORD>(high - low));
}

TEST(TickCount, EnvironmentOffsetReachesChildProcesses) {
    // The link is resolved here because inside the command it would name the shell or another
    // process instead of this test.
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The filter limits the child to one test, so no other test can set the tick offset before it
    // is read. Joining stderr to stdout puts the child's messages into the failure text.
    std::string command = "ZEP_TICK_CHILD=1 ZEP_TICK_OFFSET=-123456789 '" + self +
                          "' --gtest_filter=TickCount.ChildSeesEnvironmentOffset 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, child)) output += chunk;
    // The output has been read to its end by now, so the child cannot be stuck on a full pipe
    // while pclose waits for it.
    EXPECT_EQ(pclose(child), 0) << output;
    // The exit status is not enough: a skipped test also ends with 0, so the OK line must be
    // present to show that the child really ran the check.
    EXPECT_NE(output.find("[       OK ] TickCount.ChildSeesEnvironmentOffset"), std::string::npos)
        << output;
}

TEST(TickCount, MonotonicAcrossCalls) {
    DWORD first = GetTickCount();
    // 2 ms. Rounding both ticks down cannot shrink a gap of at least two whole milliseconds below
    // 2, and the unsigned difference holds across a wrap.
    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - first), 2u);
}

}  // namespace
