// The user's locale as far as the suite asks for it: the order and formats of dates and times.
// The values come from the registry ("HKEY_CURRENT_USER\Control Panel\International": "iDate",
// "sShortDate", "sTimeFormat" as strings), else from English (United States).
#pragma once

#include "zep/wintypes.h"

using LCID = DWORD;
using LCTYPE = DWORD;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;
inline constexpr LCTYPE LOCALE_IDATE = 0x0021;  // "0" month-day-year, "1" day-month-year, "2" year-month-day
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;

extern "C" {
// Copies the value and its terminator; returns the characters copied with the terminator. A
// capacity of 0 returns the size needed; a smaller one fails with ERROR_INSUFFICIENT_BUFFER;
// another locale or type with ERROR_INVALID_PARAMETER.
ZEPPLAT_API int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int capacity);
}
