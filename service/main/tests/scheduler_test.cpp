// The scheduler's calendar: next runs of daily, weekly, monthly and interval entries as tables,
// checked against series worked out independently, in a zone without and one with daylight
// saving, over every month of a leap and a common year.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "scheduler.h"
#include "zep/store/time_conversions.h"
#include "zep/testing/temp_device.h"
#include "zep/testing/scoped_time_zone.h"
#include "zep/timeapi.h"

namespace zep::service::testing {
namespace {

using zep::testing::ScopedTimeZone;

DWORD Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DWORD t = MakeLocalTime(static_cast<WORD>(year), static_cast<WORD>(month), static_cast<WORD>(day),
                            static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second));
    EXPECT_NE(t, 0u) << year << "-" << month << "-" << day;
    return t;
}

DWORD HourMinute(int hour, int minute) { return static_cast<DWORD>(hour) << 16 | static_cast<DWORD>(minute); }

ScheduleEntry Entry(DWORD period, DWORD day = 0, DWORD time = 0, DWORD nextRun = 0) {
    return ScheduleEntry{SCHEDULE_ID_SCAN, nextRun, period, day, time, 0, 0};
}

// The next run computed at now from the entry's own next run (or from now).
DWORD NextRun(ScheduleEntry entry, DWORD now) {
    EXPECT_EQ(CScheduler::ComputeNextRunAt(entry, now), 1);
    return entry.nextRun;
}

// A row of a table of next runs: the entry, computed at now, runs at expected.
struct RunCase {
    const char* what;
    ScheduleEntry entry;
    DWORD now;
    DWORD expected;
};

template <std::size_t N>
void ExpectRuns(const RunCase (&cases)[N]) {
    for (const RunCase& c : cases) EXPECT_EQ(NextRun(c.entry, c.now), c.expected) << c.what;
}

// The store's calendar: February has 28 days in every year.
int StoreDays(int month) { return month == 2 ? 28 : (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31; }

// Month m's run of a monthly entry on day d: a day past the month's end moves on into the next.
DWORD MonthlyRun(int year, int month, int day, int hour, int minute) {
    if (day > StoreDays(month)) {
        day -= StoreDays(month);
        if (++month > 12) month = 1, ++year;
    }
    return Local(year, month, day, hour, minute);
}

class SchedulerCalendar : public ::testing::TestWithParam<const char*> {
protected:
    zep::testing::TempDevice device;
    ScopedTimeZone zone{GetParam()};
};

TEST_P(SchedulerCalendar, DailyAndWeeklyRunsLieMoreThanThirtySecondsAhead) {
    const DWORD at0830 = HourMinute(8, 30);
    const RunCase cases[] = {
        {"daily, set after its time", Entry(1, 0, at0830), Local(2026, 3, 10, 9, 0), Local(2026, 3, 11, 8, 30)},
        {"daily, set 10 s before", Entry(1, 0, at0830), Local(2026, 3, 10, 8, 29, 50), Local(2026, 3, 11, 8, 30)},
        {"daily, set 90 s before", Entry(1, 0, at0830), Local(2026, 3, 10, 8, 29, 0), Local(2026, 3, 10, 8, 30)},
        {"daily, over a year's end", Entry(1, 0, at0830), Local(2026, 12, 31, 9, 0), Local(2027, 1, 1, 8, 30)},
        {"daily, after its run", Entry(1, 0, at0830, Local(2026, 5, 31, 8, 30)), Local(2026, 5, 31, 8, 30, 2),
         Local(2026, 6, 1, 8, 30)},
        {"daily, a week missed", Entry(1, 0, at0830, Local(2026, 5, 3, 8, 30)), Local(2026, 5, 10, 12, 0),
         Local(2026, 5, 11, 8, 30)},
        // 2026-03-10 is a Tuesday (2).
        {"weekly, today's weekday", Entry(2, 2, at0830), Local(2026, 3, 10, 7, 0), Local(2026, 3, 17, 8, 30)},
        {"weekly, Thursday", Entry(2, 4, at0830), Local(2026, 3, 10, 7, 0), Local(2026, 3, 12, 8, 30)},
        {"weekly, Sunday", Entry(2, 0, at0830), Local(2026, 3, 10, 7, 0), Local(2026, 3, 15, 8, 30)},
        {"weekly, after its run", Entry(2, 4, at0830, Local(2026, 3, 12, 8, 30)), Local(2026, 3, 12, 8, 31),
         Local(2026, 3, 19, 8, 30)},
        {"weekly, weeks missed, stays on Thursday", Entry(2, 4, at0830, Local(2026, 3, 12, 8, 30)),
         Local(2026, 4, 7, 8, 0), Local(2026, 4, 9, 8, 30)},
    };
    ExpectRuns(cases);
}

TEST_P(SchedulerCalendar, MonthlyDays28To31InEveryMonthOfALeapAndACommonYear) {
    for (int year : {2024, 2026}) {
        for (int day = 28; day <= 31; ++day) {
            for (int month = 1; month <= 12; ++month) {
                const DWORD expected = MonthlyRun(year, month, day, 8, 0);
                // Set on the 1st: this month's run (or, moved on, the next month's first days).
                EXPECT_EQ(NextRun(Entry(3, day, HourMinute(8, 0)), Local(year, month, 1, 0, 0)), expected)
                    << year << "-" << month << " day " << day;
                // After that run: the following month's, never one in the past, never the same.
                const int nextMonth = month % 12 + 1, nextYear = month == 12 ? year + 1 : year;
                EXPECT_EQ(NextRun(Entry(3, day, HourMinute(8, 0), expected), expected + 1),
                          MonthlyRun(nextYear, nextMonth, day, 8, 0))
                    << year << "-" << month << " day " << day << " after its run";
            }
        }
    }
}

TEST_P(SchedulerCalendar, AMonthlySeriesOnDay31KeepsItsDayAndRunsTwelveTimesAYear) {
    ScheduleEntry entry = Entry(3, 31, HourMinute(23, 45));
    DWORD now = Local(2023, 12, 31, 23, 50);
    std::vector<DWORD> runs;
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(CScheduler::ComputeNextRunAt(entry, now), 1);
        ASSERT_GT(entry.nextRun, now + kScheduleLeadSeconds);
        runs.push_back(entry.nextRun);
        now = entry.nextRun + 60;  // its task ran and ended a minute later
    }
    std::vector<DWORD> expected;
    for (int year : {2024, 2025})
        for (int month = 1; month <= 12; ++month) expected.push_back(MonthlyRun(year, month, 31, 23, 45));
    EXPECT_EQ(runs, expected);
}

TEST_P(SchedulerCalendar, IntervalsStepFromTheLastRunOverMonthEnds) {
    const RunCase cases[] = {
        {"first run one interval from now", Entry(3600), Local(2026, 6, 30, 23, 20), Local(2026, 7, 1, 0, 20)},
        {"over a 31-day month's end", Entry(3600, 0, 0, Local(2026, 1, 31, 23, 30)), Local(2026, 2, 1, 1, 10),
         Local(2026, 2, 1, 1, 30)},
        {"over a 30-day month's end", Entry(7200, 0, 0, Local(2026, 4, 30, 23, 0)), Local(2026, 4, 30, 23, 1),
         Local(2026, 5, 1, 1, 0)},
        {"over a year's end", Entry(900, 0, 0, Local(2026, 12, 31, 23, 50)), Local(2026, 12, 31, 23, 51),
         Local(2027, 1, 1, 0, 5)},
        // The store's calendar has no 29 February: 23:30 on the 28th plus an hour is 1 March.
        {"over February of a leap year", Entry(3600, 0, 0, Local(2024, 2, 28, 23, 30)), Local(2024, 2, 28, 23, 40),
         Local(2024, 3, 1, 0, 30)},
        {"40 days over two month ends", Entry(40 * 86400, 0, 0, Local(2026, 1, 30, 6, 0)), Local(2026, 1, 30, 6, 1),
         Local(2026, 3, 11, 6, 0)},
        {"5 minutes, the last run an hour ago", Entry(300, 0, 0, Local(2026, 8, 31, 23, 0, 7)),
         Local(2026, 9, 1, 0, 0, 0), Local(2026, 9, 1, 0, 5, 7)},
        {"30 s ahead is not enough", Entry(300, 0, 0, Local(2026, 8, 31, 23, 0)), Local(2026, 8, 31, 23, 4, 31),
         Local(2026, 8, 31, 23, 10)},
        // More hours than 16 bits hold: the span carries them as days (of 365-day store years).
        {"8 years", Entry(8u * 365 * 86400), Local(2026, 1, 10, 12, 0), Local(2034, 1, 10, 12, 0)},
    };
    ExpectRuns(cases);
}

TEST_P(SchedulerCalendar, PeriodsWithoutASeriesChangeNothingAndNoSeriesRunsPastTheCount) {
    DWORD now = Local(2026, 3, 10, 9, 0);
    for (DWORD period : {4u, 100u, 299u}) {
        ScheduleEntry entry = Entry(period, 0, 0, 1234);
        EXPECT_EQ(CScheduler::ComputeNextRunAt(entry, now), 1);
        EXPECT_EQ(entry.nextRun, 1234u) << period;
    }
    ScheduleEntry none = Entry(0, 0, 0, 1234);
    EXPECT_EQ(CScheduler::ComputeNextRunAt(none, now), 0);
    EXPECT_EQ(none.nextRun, 1234u);
    // Near the end of the 32-bit count there is no next point: nothing changes, nothing loops.
    for (DWORD period : {1u, 2u, 3u, 3600u, 0xFFFFFFFFu}) {
        ScheduleEntry late = Entry(period, 15, HourMinute(8, 0), 0xFFFF0000u);
        EXPECT_EQ(CScheduler::NextRunByPeriod(late, SYSTEMTIME{2106, 2, 0, 6, 0, 0, 0, 0}, 0xFFFFFF00u), -1) << period;
        EXPECT_EQ(late.nextRun, 0xFFFF0000u);
    }
}

TEST_P(SchedulerCalendar, SplitIntervalAndAddOrUpdate) {
    SYSTEMTIME span = CScheduler::SplitInterval(90061);
    EXPECT_EQ(span.wDay, 1);
    EXPECT_EQ(span.wHour, 1);
    EXPECT_EQ(span.wMinute, 1);
    EXPECT_EQ(span.wSecond, 1);

    CScheduler scheduler;
    ScheduleList list;
    EXPECT_EQ(scheduler.AddOrUpdate(list, 2, 1, 0, 0, HourMinute(3, 0)), 1);
    EXPECT_EQ(scheduler.AddOrUpdate(list, 1, 3600, 0, 0, 0), 1);
    list[0].nextRun = 5;
    EXPECT_EQ(scheduler.AddOrUpdate(list, 2, 2, SCHEDULE_FLAG_DISABLED, 3, HourMinute(4, 0)), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].period, 2u);
    EXPECT_EQ(list[0].flags, SCHEDULE_FLAG_DISABLED);
    EXPECT_GT(list[0].nextRun, GetTimeNow(nullptr) + kScheduleLeadSeconds) << "computed afresh from now";
    EXPECT_EQ(scheduler.Find(list, 1) - list.begin(), 1);
    EXPECT_EQ(scheduler.Find(list, 7), list.end());

    DWORD now = 1000000;
    list[0].nextRun = now + 6;
    list[1].nextRun = now + 5;
    EXPECT_EQ(scheduler.FindDue(list.begin(), list.end(), now) - list.begin(), 1);
    list[0].nextRun = now - 100000;
    EXPECT_EQ(scheduler.FindDue(list.begin(), list.end(), now) - list.begin(), 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, SchedulerCalendar, ::testing::Values("UTC", "Europe/Berlin"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Utc" : "Berlin"); });

}  // namespace
}  // namespace zep::service::testing
