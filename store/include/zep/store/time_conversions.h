// Seconds since 1970 (UTC, unsigned 32-bit) to and from FILETIME and SYSTEMTIME, in UTC or in
// the device's local time, and calendar arithmetic for the scheduler. Plain functions without
// state.
//
// Local time uses the daylight-saving bias in force at the moment converted (not the one in
// force now), so that a schedule time or a logged time in another season converts to the hour
// it names, and UnixTimeToLocalFileTime and LocalFileTimeToUnixTime stay inverse across a
// change of season.
#pragma once

#include "zep/wintypes.h"

inline constexpr ULONGLONG FILETIME_UNIX_EPOCH = 116444736000000000ull;  // 1970 in 100-ns units
inline constexpr ULONGLONG FILETIME_UNITS_PER_SECOND = 10000000ull;

// out = (seconds + 11644473600) x 10000000, in 64 bits.
void UnixTimeToFileTime(DWORD seconds, FILETIME* out);
// The same moment as a local FILETIME; TRUE unless the conversion fails.
BOOL UnixTimeToLocalFileTime(DWORD seconds, FILETIME* out);
// The seconds count of a local FILETIME (the low 32 bits of the unsigned division), stored in
// *out when out is given and returned.
DWORD LocalFileTimeToUnixTime(DWORD* out, const FILETIME* local);
// Now in seconds since 1970, UTC; also stored in *out when out is given.
DWORD GetTimeNow(DWORD* out);
// The seconds count of a local calendar time; 0 when the calendar time is not valid (a day 31
// of a 30-day month, a month 13, a year before 1601).
DWORD MakeLocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second);
// 31, 28 or 30: February always has 28 days, and every month outside 1..12 counts 30.
DWORD DaysInMonth(DWORD month);
// base + span, where the span's fields are counts of each unit; returns out. Every unit
// carries into the next by division, so a span may hold any number of hours, minutes or
// days. A day past the end of a month moves into the next month (31 days of the base's month,
// then of each month after it), and a day past the end of the resulting month becomes its
// last day. out's day of the week is 0.
SYSTEMTIME* AddToSystemTime(SYSTEMTIME* out, const SYSTEMTIME* base, const SYSTEMTIME* span);
