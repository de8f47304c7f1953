#include "zep/store/time_conversions.h"

#include <algorithm>
#include <cstdint>

#include "zep/timeapi.h"

namespace {

constexpr std::int64_t SECONDS_1601_TO_1970 = 11644473600ll;
constexpr std::int64_t UNITS_PER_MINUTE = 60ll * 10000000ll;

// UTC = local + bias (minutes).
std::int64_t BiasUnitsAtUtc(std::int64_t utcUnits) {
    std::int64_t unixSeconds = utcUnits / 10000000ll - SECONDS_1601_TO_1970;
    return static_cast<std::int64_t>(zep::LocalBiasAt(unixSeconds)) * UNITS_PER_MINUTE;
}

// The UTC moment whose local time is localUnits. The bias is taken at the moment itself: a
// first guess with the bias at the local reading, then the bias at that guess. A local time
// that a change of season skips keeps the first guess.
std::int64_t LocalUnitsToUtc(std::int64_t localUnits) {
    std::int64_t guess = localUnits + BiasUnitsAtUtc(localUnits);
    std::int64_t bias = BiasUnitsAtUtc(guess);
    std::int64_t utc = localUnits + bias;
    return BiasUnitsAtUtc(utc) == bias ? utc : guess;
}

}  // namespace

void UnixTimeToFileTime(DWORD seconds, FILETIME* out) {
    *out = zep::U64ToFileTime((static_cast<ULONGLONG>(seconds) + SECONDS_1601_TO_1970) *
                              FILETIME_UNITS_PER_SECOND);
}

BOOL UnixTimeToLocalFileTime(DWORD seconds, FILETIME* out) {
    FILETIME utc;
    UnixTimeToFileTime(seconds, &utc);
    std::int64_t units = static_cast<std::int64_t>(zep::FileTimeToU64(utc));
    std::int64_t local = units - BiasUnitsAtUtc(units);
    if (local < 0) return FALSE;
    *out = zep::U64ToFileTime(static_cast<ULONGLONG>(local));
    return TRUE;
}

DWORD LocalFileTimeToUnixTime(DWORD* out, const FILETIME* local) {
    ULONGLONG localUnits = zep::FileTimeToU64(*local);
    // A FILETIME beyond the signed range is no time at all; it goes through unconverted.
    ULONGLONG utc = localUnits;
    if (localUnits <= static_cast<ULONGLONG>(INT64_MAX / 2))
        utc = static_cast<ULONGLONG>(LocalUnitsToUtc(static_cast<std::int64_t>(localUnits)));
    DWORD seconds = static_cast<DWORD>((utc - FILETIME_UNIX_EPOCH) / FILETIME_UNITS_PER_SECOND);
    if (out) *out = seconds;
    return seconds;
}

DWORD GetTimeNow(DWORD* out) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME ft{};
    SystemTimeToFileTime(&now, &ft);
    DWORD seconds =
        static_cast<DWORD>((zep::FileTimeToU64(ft) - FILETIME_UNIX_EPOCH) / FILETIME_UNITS_PER_SECOND);
    if (out) *out = seconds;
    return seconds;
}

DWORD MakeLocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, 0};
    FILETIME local;
    if (!SystemTimeToFileTime(&st, &local)) return 0;
    return LocalFileTimeToUnixTime(nullptr, &local);
}

DWORD DaysInMonth(DWORD month) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
        case 2: return 28;
        default: return 30;
    }
}

SYSTEMTIME* AddToSystemTime(SYSTEMTIME* out, const SYSTEMTIME* base, const SYSTEMTIME* span) {
    // 32-bit sums of 16-bit fields cannot overflow, whatever the span holds.
    DWORD total = static_cast<DWORD>(base->wMilliseconds) + span->wMilliseconds;
    DWORD milliseconds = total % 1000;
    DWORD carry = total / 1000;

    total = carry + base->wSecond + span->wSecond;
    DWORD seconds = total % 60;
    carry = total / 60;

    total = carry + base->wMinute + span->wMinute;
    DWORD minutes = total % 60;
    carry = total / 60;

    total = carry + base->wHour + span->wHour;
    DWORD hours = total % 24;
    carry = total / 24;

    // Days overflow month by month, starting with the month the addition starts from.
    DWORD day = carry + base->wDay + span->wDay;
    DWORD monthCarry = 0;
    DWORD month = base->wMonth;
    while (day > DaysInMonth(month)) {
        day -= DaysInMonth(month);
        ++monthCarry;
        month = month % 12 + 1;
    }

    month = monthCarry + base->wMonth + span->wMonth;
    DWORD yearCarry = 0;
    if (month > 12) {
        yearCarry = (month - 1) / 12;
        month = (month - 1) % 12 + 1;
    }
    day = std::min(day, DaysInMonth(month));
    DWORD year = std::min<DWORD>(yearCarry + base->wYear + span->wYear, 0xFFFF);

    *out = SYSTEMTIME{static_cast<WORD>(year),    static_cast<WORD>(month),
                      0,                          static_cast<WORD>(day),
                      static_cast<WORD>(hours),   static_cast<WORD>(minutes),
                      static_cast<WORD>(seconds), static_cast<WORD>(milliseconds)};
    return out;
}
