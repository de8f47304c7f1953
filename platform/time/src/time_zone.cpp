// Local time from TZ. The device applied one bias to every conversion, the one in force at the
// moment of the call (FileTimeToLocalFileTime of a summer date in winter is an hour off, and
// callers rely on that); LocalBiasAt gives the bias of any moment for code that needs it.
#include <ctime>
#include <string>

#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace {

constexpr LONGLONG kTicksPerMinute = 600000000;
constexpr std::int64_t kSecondsPerDay = 86400;

struct LocalProbe {
    long offsetSeconds;  // local = UTC + offset
    bool daylight;
    std::string zone;
};

LocalProbe ProbeAt(std::int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    tm local{};
    if (!localtime_r(&t, &local)) return {0, false, "UTC"};
    return {local.tm_gmtoff, local.tm_isdst > 0, local.tm_zone ? local.tm_zone : ""};
}

// Moves a FILETIME by the bias in force now; false when the result leaves the FILETIME range.
BOOL ShiftByCurrentBias(const FILETIME* in, FILETIME* out, int direction) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG shift = static_cast<LONGLONG>(zep::LocalBiasAt(zep::DeviceNowUnixMs() / 1000)) * kTicksPerMinute *
                     direction;
    ULONGLONG value = zep::FileTimeToU64(*in);
    if (value > 0x7FFFFFFFFFFFFFFFull ||
        (shift < 0 && value < static_cast<ULONGLONG>(-shift)) ||
        (shift > 0 && value + static_cast<ULONGLONG>(shift) > 0x7FFFFFFFFFFFFFFFull)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = zep::U64ToFileTime(value + static_cast<ULONGLONG>(shift));
    return TRUE;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The first second at which the daylight flag differs from the one at 'from' (within a day).
std::int64_t FindChange(std::int64_t from, std::int64_t to) {
    bool before = ProbeAt(from).daylight;
    while (to - from > 1) {
        std::int64_t mid = from + (to - from) / 2;
        if (ProbeAt(mid).daylight == before) from = mid;
        else to = mid;
    }
    return to;
}

// A transition as the rule form of TIME_ZONE_INFORMATION: month, day of the week, its
// occurrence in the month (5 = the last) and the wall-clock time before the change.
SYSTEMTIME RuleOf(std::int64_t transition, long offsetBefore) {
    time_t wall = static_cast<time_t>(transition + offsetBefore);
    tm clock{};
    gmtime_r(&wall, &clock);
    SYSTEMTIME rule{};
    rule.wMonth = static_cast<WORD>(clock.tm_mon + 1);
    rule.wDayOfWeek = static_cast<WORD>(clock.tm_wday);
    int year = clock.tm_year + 1900;
    rule.wDay = clock.tm_mday + 7 > DaysInMonth(year, clock.tm_mon + 1)
                    ? 5
                    : static_cast<WORD>((clock.tm_mday - 1) / 7 + 1);
    rule.wHour = static_cast<WORD>(clock.tm_hour);
    rule.wMinute = static_cast<WORD>(clock.tm_min);
    rule.wSecond = static_cast<WORD>(clock.tm_sec);
    return rule;
}

void CopyName(WCHAR (&field)[32], const std::string& name) {
    zep::WideCopy(field, 32, zep::AnsiToWide(name));
}

}  // namespace

namespace zep {

LONG LocalBiasAt(std::int64_t unixSeconds) {
    tzset();  // a changed TZ takes effect at once, as a changed device time zone did
    return static_cast<LONG>(-ProbeAt(unixSeconds).offsetSeconds / 60);
}

}  // namespace zep

extern "C" BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
    return ShiftByCurrentBias(ft, local, -1);
}

extern "C" BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* ft) {
    return ShiftByCurrentBias(local, ft, 1);
}

extern "C" void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    FILETIME now, local;
    GetSystemTimeAsFileTime(&now);
    if (FileTimeToLocalFileTime(&now, &local)) FileTimeToSystemTime(&local, st);
}

// TZ holds the rules as a table of transitions, not as Win32's yearly rule: the rules are read
// off this year's transitions (probed day by day, then to the second), which is exact for
// zones whose rule does not change from year to year.
extern "C" DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tzi) {
    if (!tzi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    tzset();
    *tzi = TIME_ZONE_INFORMATION{};
    std::int64_t now = time(nullptr);
    LocalProbe current = ProbeAt(now);
    time_t nowT = static_cast<time_t>(now);
    tm utcNow{};
    gmtime_r(&nowT, &utcNow);
    int year = utcNow.tm_year + 1900;
    tm januaryFirst{};
    januaryFirst.tm_year = utcNow.tm_year;
    januaryFirst.tm_mday = 1;
    std::int64_t yearStart = timegm(&januaryFirst);
    std::int64_t yearEnd = yearStart + (IsLeapYear(year) ? 366 : 365) * kSecondsPerDay;

    LocalProbe standard = current, daylight = current;
    bool haveStandard = !current.daylight, haveDaylight = current.daylight;
    bool haveStart = false, haveEnd = false;
    for (std::int64_t day = yearStart; day < yearEnd; day += kSecondsPerDay) {
        LocalProbe a = ProbeAt(day);
        LocalProbe b = ProbeAt(day + kSecondsPerDay);
        if (!a.daylight && !haveStandard) standard = a, haveStandard = true;
        if (a.daylight && !haveDaylight) daylight = a, haveDaylight = true;
        if (a.daylight == b.daylight) continue;
        std::int64_t change = FindChange(day, day + kSecondsPerDay);
        if (b.daylight && !haveStart) {
            tzi->DaylightDate = RuleOf(change, ProbeAt(change - 1).offsetSeconds);
            haveStart = true;
        } else if (!b.daylight && !haveEnd) {
            tzi->StandardDate = RuleOf(change, ProbeAt(change - 1).offsetSeconds);
            haveEnd = true;
        }
    }
    tzi->Bias = static_cast<LONG>(-standard.offsetSeconds / 60);
    CopyName(tzi->StandardName, standard.zone);
    if (!haveStart || !haveEnd || !haveDaylight) {
        tzi->StandardDate = SYSTEMTIME{};
        tzi->DaylightDate = SYSTEMTIME{};
        CopyName(tzi->DaylightName, standard.zone);
        return TIME_ZONE_ID_UNKNOWN;
    }
    tzi->DaylightBias = static_cast<LONG>(-(daylight.offsetSeconds - standard.offsetSeconds) / 60);
    CopyName(tzi->DaylightName, daylight.zone);
    return current.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
