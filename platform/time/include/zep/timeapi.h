// Time: the 32-bit millisecond tick, system and local time, FILETIME and SYSTEMTIME.
#pragma once

#include <cstdint>

#include "zep/wintypes.h"

struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

extern "C" {
// Milliseconds since an arbitrary origin shared by every process on the host, plus the
// offset ZEP_TICK_OFFSET (milliseconds, decimal) from the environment or SetTickOffsetForTest,
// so that tests can reach the 32-bit wrap. Compare ticks only by unsigned difference.
ZEPPLAT_API DWORD GetTickCount();
ZEPPLAT_API void GetSystemTime(SYSTEMTIME* st);
ZEPPLAT_API void GetLocalTime(SYSTEMTIME* st);
ZEPPLAT_API void GetSystemTimeAsFileTime(FILETIME* ft);
// Win32 rules: fields are checked (years 1601..30827, Gregorian leap years), wDayOfWeek is
// ignored; FALSE with ERROR_INVALID_PARAMETER otherwise.
ZEPPLAT_API BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
// Fills wDayOfWeek (0 = Sunday); refuses a FILETIME above 0x7FFFFFFFFFFFFFFF.
ZEPPLAT_API BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
// Like the device: applies the bias in force now, whatever the date converted.
ZEPPLAT_API BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local);
ZEPPLAT_API BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* ft);
// From TZ. The yearly rules (StandardDate, DaylightDate: month, day of the week, its
// occurrence 1..5 with 5 the last, wall-clock time) are read off the current year's
// transitions. A zone without daylight saving gives TIME_ZONE_ID_UNKNOWN and zero dates.
ZEPPLAT_API DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tzi);
ZEPPLAT_API LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
}

namespace zep {
// Replaces the tick offset of this process (initially ZEP_TICK_OFFSET); child processes see
// only ZEP_TICK_OFFSET.
ZEPPLAT_API void SetTickOffsetForTest(DWORD offset);
// FILETIME <-> 100 ns units since 1601.
inline ULONGLONG FileTimeToU64(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(ULONGLONG v) {
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}
// The bias (minutes, UTC = local + bias) in force at a given UTC moment, from TZ (a TZ changed
// with setenv is seen at the next call).
ZEPPLAT_API LONG LocalBiasAt(std::int64_t unixSeconds);
// The device clock: the host's real time plus the device's offset, kept in "\.zep\clock" and
// seen by every process of the device at once (GetSystemTime and the calls built on it answer
// it; GetTickCount does not move with it). A device without the file runs at host time.
ZEPPLAT_API std::int64_t DeviceClockOffsetMs();
// Moves the clock of the current device: FALSE when the file cannot be written.
ZEPPLAT_API bool SetDeviceClockOffsetMs(std::int64_t offsetMs);
// Milliseconds since 1970 (UTC) on the device clock.
ZEPPLAT_API std::int64_t DeviceNowUnixMs();
}  // namespace zep
