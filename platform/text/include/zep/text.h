// UTF-16 text: bounded copies and compares, conversions to and from UTF-8 and the ANSI code
// page (fixed as Windows-1252), and printf-style formatting into char16_t buffers.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "zep/wintypes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr UINT CP_1252 = 1252;
// Strict conversions: invalid input fails with ERROR_NO_UNICODE_TRANSLATION instead of U+FFFD.
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

extern "C" {
ZEPPLAT_API int lstrlenW(LPCWSTR s);
ZEPPLAT_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
ZEPPLAT_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);
// Copies at most max - 1 characters and always terminates (max > 0).
ZEPPLAT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
// Win32 conversions; CP_ACP is Windows-1252. Sizes in units of the destination; -1 for a
// terminated source. Return the units written (or needed when the size is 0), 0 on failure
// with ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER. Invalid UTF-8 and unpaired
// surrogates become U+FFFD (with MB_/WC_ERR_INVALID_CHARS: ERROR_NO_UNICODE_TRANSLATION);
// characters that Windows-1252 lacks become the default character ('?').
ZEPPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                    int dstLen);
ZEPPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                    int dstLen, LPCSTR defaultChar, BOOL* usedDefault);
// Formats as the device does: %s wide string, %S narrow string (Windows-1252), %c wide
// character, %C narrow character (the 'h' and 'l'/'w' sizes force narrow and wide: %hs, %ls),
// %d %i %u %o %x %X, %p (pointer-wide upper-case hex), %e %f %g, %%. Sizes: 'h', 'hh', 'l' (32
// bits: long is 32-bit on the device), 'll' and 'I64' (64 bits), 'I', 'z', 't' (pointer-sized).
// Flags '-', '+', ' ', '#', '0'; width and precision as digits or '*' (%02d, %.4d, %-10s,
// %.*s). A NULL string prints "(null)"; %n writes nothing. Width and precision are clamped at
// 65536. Writes at most count characters with the terminator; returns the length written, or
// -1 when the text was cut (it is still terminated, also at count 1).
ZEPPLAT_API int _snwprintf(LPWSTR buffer, std::size_t count, LPCWSTR format, ...);
ZEPPLAT_API int _vsnwprintf(LPWSTR buffer, std::size_t count, LPCWSTR format, va_list args);
// The device's wsprintfW writes at most 1024 characters (the terminator included), cut to
// fit; returns the length written.
ZEPPLAT_API int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
}

namespace zep {

// Length of a terminated UTF-16 string.
ZEPPLAT_API std::size_t WideLength(LPCWSTR s);
// Length, but never more than max (for fixed-size fields that may lack a terminator).
ZEPPLAT_API std::size_t WideLengthBounded(LPCWSTR s, std::size_t max);
// Copies src into dst[capacity], cut to fit and always terminated; returns false when cut.
ZEPPLAT_API bool WideCopy(LPWSTR dst, std::size_t capacity, LPCWSTR src);
ZEPPLAT_API bool WideCopy(LPWSTR dst, std::size_t capacity, std::u16string_view src);
// Appends, cut to fit; returns false when cut.
ZEPPLAT_API bool WideAppend(LPWSTR dst, std::size_t capacity, std::u16string_view src);
// Case-insensitive compare as the device does it: simple one-to-one case folding of each
// UTF-16 unit (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic); -1, 0 or 1 in folded
// unit order. lstrcmpW and lstrcmpiW give -1, 0 or 1 as well; NULL counts as empty.
ZEPPLAT_API int WideCompareNoCase(std::u16string_view a, std::u16string_view b);
ZEPPLAT_API bool WideEqualNoCase(std::u16string_view a, std::u16string_view b);
ZEPPLAT_API WCHAR WideToUpper(WCHAR c);
ZEPPLAT_API WCHAR WideToLower(WCHAR c);

// UTF-8 <-> UTF-16 for names and text that must survive the round trip (host file names,
// device names). Valid text converts as usual. Otherwise:
// - a byte that does not start a valid sequence becomes the unit U+DC00 + byte
//   (U+DC80..U+DCFF), and such a lone unit turns back into that byte;
// - an unpaired surrogate (other than U+DC80..U+DCFF) is written as its 3-byte form (ED xx xx)
//   and read back as that surrogate, unless reading it so would join it with the next unit into
//   a pair; then its bytes are escaped one by one as above.
// So every byte string survives UTF-8 -> UTF-16 -> UTF-8, and every UTF-16 string survives
// UTF-16 -> UTF-8 -> UTF-16, except one whose lone U+DC80..U+DCFF units spell valid UTF-8 or
// a 3-byte surrogate form (those come back as what they spell).
ZEPPLAT_API std::u16string Utf8ToWide(std::string_view utf8);
ZEPPLAT_API std::string WideToUtf8(std::u16string_view wide);
ZEPPLAT_API std::u16string AnsiToWide(std::string_view ansi);
// Characters that Windows-1252 lacks become '?'.
ZEPPLAT_API std::string WideToAnsi(std::u16string_view wide);

// Formats into a std::u16string with the same rules as _snwprintf.
ZEPPLAT_API std::u16string WideFormat(LPCWSTR format, ...);
ZEPPLAT_API std::u16string WideFormatV(LPCWSTR format, va_list args);

}  // namespace zep
