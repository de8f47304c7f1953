// FILETIME (100 ns since 1601-01-01 UTC) and SYSTEMTIME conversions with the Win32 rules:
// calendar fields are checked (Gregorian leap years, years 1601..30827), the day of the week is
// ignored on the way in and computed on the way out, and a FILETIME with its top bit set is
// refused.
#include <ctime>

#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr ULONGLONG kTicksPerSecond = 10000000;
// Derived as 24 * 3600 * 1000, with no leap seconds: each day has the same length, which is what
// lets the conversions split a time by plain division.
constexpr ULONGLONG kMillisecondsPerDay = 86400000;
// 369 years of 365 days plus 89 leap days (92 multiples of four, less 1700, 1800 and 1900) give
// 134774.
constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr ULONGLONG kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no later month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days, and 719468 moves the origin from 0000-03-01 to
    // 1970-01-01. For 1601-01-01 the year becomes 1600, era 4, doy 306: 584388 + 306 - 719468 =
    // -134774.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* year, unsigned* month, unsigned* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // doe 146096, they give (146096 - 100 + 4 - 1) / 365 = 399; without the last term the result
    // would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2);
}

}  // namespace

extern "C" void GetSystemTimeAsFileTime(FILETIME* ft) {
    if (!ft) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The device clock runs at host time plus the device's offset.
    LONGLONG ticks = (static_cast<LONGLONG>(now.tv_sec) + 11644473600ll) * static_cast<LONGLONG>(kTicksPerSecond) +
                     static_cast<LONGLONG>(now.tv_nsec) / 100 + zep::DeviceClockOffsetMs() * 10'000;
    // A negative count cast to unsigned would have its top bit set and be refused by
    // FileTimeToSystemTime, so times before 1601 become 0.
    if (ticks < 0) ticks = 0;
    *ft = zep::U64ToFileTime(static_cast<ULONGLONG>(ticks));
}

extern "C" void GetSystemTime(SYSTEMTIME* st) {
    if (!st) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, st);
}

extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    // The month is tested before DaysInMonth runs, since short-circuiting is what keeps a month of
    // 0 or 13 from indexing outside its table.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
        st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDaysFrom1601To1970;
    ULONGLONG ms = static_cast<ULONGLONG>(days) * kMillisecondsPerDay +
                   ((st->wHour * 60ull + st->wMinute) * 60ull + st->wSecond) * 1000ull +
                   st->wMilliseconds;
    *ft = zep::U64ToFileTime(ms * kTicksPerMillisecond);
    return TRUE;
}

extern "C" BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st || zep::FileTimeToU64(*ft) > kLargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The part below a millisecond is dropped, so a round trip through SYSTEMTIME can lose up to
    // 9999 ticks.
    ULONGLONG ms = zep::FileTimeToU64(*ft) / kTicksPerMillisecond;
    auto days = static_cast<std::int64_t>(ms / kMillisecondsPerDay);
    ULONGLONG msOfDay = ms % kMillisecondsPerDay;
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days - kDaysFrom1601To1970, &year, &month, &day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // For 1970-01-01, days is 134774 and 134775 % 7 = 4, a Thursday.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(msOfDay / 3600000);
    st->wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st->wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(msOfDay % 1000);
    return TRUE;
}

// A null pointer compares as time 0, and no error is set.
extern "C" LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    ULONGLONG x = a ? zep::FileTimeToU64(*a) : 0;
    ULONGLONG y = b ? zep::FileTimeToU64(*b) : 0;
    return x < y ? -1 : (x > y ? 1 : 0);
}
