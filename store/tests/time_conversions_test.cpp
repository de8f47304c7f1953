/*
 * Checks the conversions between Unix seconds, FILETIME and local calendar time, and the calendar
 * addition in AddToSystemTime. Expected seconds come from SystemTimeToFileTime, so the conversions
 * are not measured against themselves. The local-time tests first fix a named time zone, because
 * the results depend on it, and then compare against known offsets or convert there and back.
 */
#include "zep/store/time_conversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zep/testing/scoped_time_zone.h"
#include "zep/timeapi.h"

namespace {

using zep::testing::ScopedTimeZone;

// Takes the parts in calendar order, without the day of the week that SYSTEMTIME keeps between
// month and day; that is set to 0. The same helper makes spans, where the parts are amounts:
// Time(0, 1, 0) is one month.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

// Seconds since 1970 of a UTC calendar time, independent of the code under test.
DWORD UtcSeconds(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
    SYSTEMTIME st = Time(y, mo, d, h, mi, s);
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    // FILETIME counts 100 ns units from 1601, so the distance to 1970 comes off before the
    // division. The date must be a valid one from 1970 on, and no later than early 2106 to fit a
    // DWORD.
    return static_cast<DWORD>((zep::FileTimeToU64(ft) - FILETIME_UNIX_EPOCH) / FILETIME_UNITS_PER_SECOND);
}

TEST(UnixTimeToFileTime, EpochAndKnownMoment) {
    FILETIME ft;
    UnixTimeToFileTime(0, &ft);
    EXPECT_EQ(zep::FileTimeToU64(ft), 116444736000000000ull);
    UnixTimeToFileTime(0xFFFFFFFFu, &ft);  // no 32-bit overflow
    EXPECT_EQ(zep::FileTimeToU64(ft), (0xFFFFFFFFull + 11644473600ull) * 10000000ull);
}

TEST(DaysInMonth, EveryValueFrom0To13) {
    // There is no year to ask about, so February has 28 days, leap year or not. The values 0 and
    // 13 on either side of the calendar give 30.
    const DWORD expected[14] = {30, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 30};
    for (DWORD month = 0; month < 14; ++month) EXPECT_EQ(DaysInMonth(month), expected[month]) << month;
}

struct AddCase {
    const char* name;
    SYSTEMTIME base;
    SYSTEMTIME span;
    SYSTEMTIME expected;
};

TEST(AddToSystemTime, Table) {
    // Days roll over while months clamp. 20 January plus 45 days is day 65; less 31 and 28 that is
    // 6 March. 25 hours from 23:00 make 48, two whole days. Adding a month to 31 January would
    // give 31 February, which is cut to the 28th, not moved into March.
    const AddCase cases[] = {
        {"31 Jan + 1 month clamps to 28 Feb", Time(2025, 1, 31, 10), Time(0, 1, 0), Time(2025, 2, 28, 10)},
        {"30 Jan + 5 days", Time(2025, 1, 30), Time(0, 0, 5), Time(2025, 2, 4)},
        {"ms carry through to the new year", Time(2025, 12, 31, 23, 59, 59, 999), Time(0, 0, 0, 0, 0, 0, 1),
         Time(2026, 1, 1, 0, 0, 0, 0)},
        // The day past February's 28 moves on into March, and the month then adds:
        // 29 February plus one month is 1 April under the rule, not 29 March.
        {"29 Feb + 1 month follows the day rule", Time(2024, 2, 29), Time(0, 1, 0), Time(2024, 4, 1)},
        {"13 months carry a year", Time(2025, 3, 10), Time(0, 13, 0), Time(2026, 4, 10)},
        {"36 hours are a day and a half", Time(2025, 6, 10, 18), Time(0, 0, 0, 36), Time(2025, 6, 12, 6)},
        {"25 hours from 23:00", Time(2025, 6, 30, 23), Time(0, 0, 0, 25), Time(2025, 7, 2, 0)},
        {"90 minutes, 3600 seconds", Time(2025, 6, 1, 0, 0, 0), Time(0, 0, 0, 0, 90, 3600),
         Time(2025, 6, 1, 2, 30, 0)},
        {"2500 ms", Time(2025, 6, 1, 0, 0, 59, 900), Time(0, 0, 0, 0, 0, 0, 2500), Time(2025, 6, 1, 0, 1, 2, 400)},
        {"45 days from 20 Jan cross two months", Time(2025, 1, 20), Time(0, 0, 45), Time(2025, 3, 6)},
        {"400 days wrap the year", Time(2025, 1, 1), Time(0, 0, 400), Time(2026, 2, 5)},
        {"24 days into 31 Dec", Time(2025, 12, 10), Time(0, 0, 24), Time(2026, 1, 3)},
        {"31 Mar + 1 month clamps to 30 Apr", Time(2025, 3, 31), Time(0, 1, 0), Time(2025, 4, 30)},
        {"a base day past its month's end moves on", Time(2025, 4, 31), Time(0, 0, 0), Time(2025, 5, 1)},
        {"nothing added", Time(2025, 5, 6, 7, 8, 9, 10), Time(0, 0, 0), Time(2025, 5, 6, 7, 8, 9, 10)},
    };
    for (const AddCase& c : cases) {
        // Filled with ones so that a field left unwritten is noticed, the day of the week above
        // all: it must come out as 0, not as the real weekday.
        SYSTEMTIME out{1, 1, 1, 1, 1, 1, 1, 1};
        SYSTEMTIME* returned = AddToSystemTime(&out, &c.base, &c.span);
        EXPECT_EQ(returned, &out);
        EXPECT_EQ(out.wYear, c.expected.wYear) << c.name;
        EXPECT_EQ(out.wMonth, c.expected.wMonth) << c.name;
        EXPECT_EQ(out.wDay, c.expected.wDay) << c.name;
        EXPECT_EQ(out.wHour, c.expected.wHour) << c.name;
        EXPECT_EQ(out.wMinute, c.expected.wMinute) << c.name;
        EXPECT_EQ(out.wSecond, c.expected.wSecond) << c.name;
        EXPECT_EQ(out.wMilliseconds, c.expected.wMilliseconds) << c.name;
        EXPECT_EQ(out.wDayOfWeek, 0) << c.name;
    }
}

TEST(AddToSystemTime, ScheduledDaysStayValidDates) {
    // A daily series stepped for two years never gives a day the month lacks.
    SYSTEMTIME current = Time(2025, 1, 1, 3, 30);
    const SYSTEMTIME day = Time(0, 0, 1);
    // 2025 and 2026 have 365 days each, so 730 steps end on 1 January 2027. SystemTimeToFileTime
    // fails on impossible dates, which makes it the check at each step.
    for (int i = 0; i < 730; ++i) {
        SYSTEMTIME next;
        AddToSystemTime(&next, &current, &day);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&next, &ft)) << next.wYear << "-" << next.wMonth << "-" << next.wDay;
        current = next;
    }
    EXPECT_EQ(current.wYear, 2027);
    EXPECT_EQ(current.wMonth, 1);
    EXPECT_EQ(current.wDay, 1);
}

TEST(LocalTime, UtcZoneIsIdentity) {
    ScopedTimeZone tz("UTC");
    const DWORD moment = UtcSeconds(2025, 7, 1, 12, 0, 0);
    FILETIME local;
    ASSERT_TRUE(UnixTimeToLocalFileTime(moment, &local));
    FILETIME utc;
    UnixTimeToFileTime(moment, &utc);
    EXPECT_EQ(zep::FileTimeToU64(local), zep::FileTimeToU64(utc));
    DWORD out = 0;
    EXPECT_EQ(LocalFileTimeToUnixTime(&out, &local), moment);
    EXPECT_EQ(out, moment);
    EXPECT_EQ(MakeLocalTime(2025, 7, 1, 12, 0, 0), moment);
}

struct ZoneCase {
    const char* name;
    WORD month;          // of the local calendar time converted
    int offsetMinutes;   // local - UTC at that date
};

TEST(LocalTime, DaylightSavingUsesTheBiasAtTheDate) {
    ScopedTimeZone tz("Europe/Berlin");
    // One date on each side of the change: a conversion using today's bias for both would fail one
    // of them whenever the test runs. 02:00 local is 01:00 UTC in January and 00:00 UTC in July.
    const ZoneCase cases[] = {{"winter", 1, 60}, {"summer", 7, 120}};
    for (const ZoneCase& c : cases) {
        const DWORD local = MakeLocalTime(2025, c.month, 15, 2, 0, 0);
        EXPECT_EQ(local, UtcSeconds(2025, c.month, 15, 2, 0, 0) - c.offsetMinutes * 60) << c.name;
        FILETIME localFt;
        ASSERT_TRUE(UnixTimeToLocalFileTime(local, &localFt));
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&localFt, &st));
        EXPECT_EQ(st.wHour, 2) << c.name;
        EXPECT_EQ(st.wDay, 15) << c.name;
        EXPECT_EQ(LocalFileTimeToUnixTime(nullptr, &localFt), local) << c.name;
    }
}

TEST(LocalTime, RoundTripAcrossTheYearInAZoneWithDaylightSaving) {
    ScopedTimeZone tz("America/New_York");
    // The step is one second short of an hour, so no hour of the year is skipped, and the minute
    // and second drift from sample to sample.
    for (DWORD t = UtcSeconds(2025, 1, 1); t < UtcSeconds(2026, 1, 1); t += 3599) {
        FILETIME local;
        ASSERT_TRUE(UnixTimeToLocalFileTime(t, &local));
        DWORD back = LocalFileTimeToUnixTime(nullptr, &local);
        if (back == t) continue;
        // Only the hour that the autumn change repeats may map to its other instant.
        FILETIME again;
        ASSERT_TRUE(UnixTimeToLocalFileTime(back, &again));
        ASSERT_EQ(zep::FileTimeToU64(again), zep::FileTimeToU64(local)) << t;
        // The earlier instant must win. On 2 November 2025 the local time 01:30 occurs at 05:30
        // and 06:30 UTC; 06:30 converts back to 05:30, 3600 seconds less.
        ASSERT_EQ(t - back, 3600u) << t;
    }
}

TEST(LocalTime, LocalMidnightOfTheBasesDate) {
    ScopedTimeZone tz("Asia/Tokyo");  // UTC+9, no daylight saving
    EXPECT_EQ(MakeLocalTime(2025, 3, 1, 0, 0, 0), UtcSeconds(2025, 2, 28, 15, 0, 0));
}

TEST(LocalTime, InvalidCalendarTimeGivesZero) {
    ScopedTimeZone tz("UTC");
    // Unlike AddToSystemTime, which turns 31 April into 1 May, this conversion refuses dates the
    // calendar lacks.
    EXPECT_EQ(MakeLocalTime(2025, 4, 31, 0, 0, 0), 0u);
    EXPECT_EQ(MakeLocalTime(2025, 13, 1, 0, 0, 0), 0u);
}

TEST(GetTimeNow, AgreesWithLocalTimeOfTheSameInstant) {
    ScopedTimeZone tz("Europe/Berlin");
    DWORD stored = 0;
    DWORD now = GetTimeNow(&stored);
    EXPECT_EQ(now, stored);
    FILETIME local;
    ASSERT_TRUE(UnixTimeToLocalFileTime(now, &local));
    EXPECT_EQ(LocalFileTimeToUnixTime(nullptr, &local), now);
    SYSTEMTIME sys;
    GetSystemTime(&sys);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&sys, &ft));
    DWORD direct = static_cast<DWORD>((zep::FileTimeToU64(ft) - FILETIME_UNIX_EPOCH) / FILETIME_UNITS_PER_SECOND);
    // The subtraction is unsigned, so a now later than the clock read after it would wrap to a
    // huge value and fail as well.
    EXPECT_LE(direct - now, 1u);  // the same second, or the next
    EXPECT_EQ(GetTimeNow(nullptr) - now <= 1u, true);
}

}  // namespace
