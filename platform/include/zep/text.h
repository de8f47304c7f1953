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

extern "C" {
ZEPPLAT_API int lstrlenW(LPCWSTR s);
ZEPPLAT_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
ZEPPLAT_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);
// Copies at most max - 1 characters and always terminates (max > 0).
ZEPPLAT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
// Win32 conversions; CP_ACP is Windows-1252. Sizes in units of the destination; -1 for a
// terminated source. Return the units written (or needed when the size is 0), 0 on failure
// with ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER.
ZEPPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                                    int dstLen);
ZEPPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst,
                                    int dstLen, LPCSTR defaultChar, BOOL* usedDefault);
// Formats with %s (wide), %S (narrow), %c, %d, %i, %u, %x, %X, %ld, %lu, %lx, %p, %%, with flags
// '-', '0', width and precision (%02d, %.4d, %-10s). Writes at most count characters with the
// terminator; returns the length written, or -1 when the text was cut (it is still terminated).
ZEPPLAT_API int _snwprintf(LPWSTR buffer, std::size_t count, LPCWSTR format, ...);
ZEPPLAT_API int _vsnwprintf(LPWSTR buffer, std::size_t count, LPCWSTR format, va_list args);
// The device's wsprintfW writes at most 1024 characters.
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
// Case-insensitive compare as the device does it (simple case folding of each UTF-16 unit).
ZEPPLAT_API int WideCompareNoCase(std::u16string_view a, std::u16string_view b);
ZEPPLAT_API bool WideEqualNoCase(std::u16string_view a, std::u16string_view b);
ZEPPLAT_API WCHAR WideToUpper(WCHAR c);
ZEPPLAT_API WCHAR WideToLower(WCHAR c);

// Strict UTF-8 and UTF-16 conversions. Invalid input maps losslessly: an unpaired surrogate or
// a byte that is not valid UTF-8 is carried through the private-use escape U+DC80..U+DCFF, so a
// host name always survives the round trip.
ZEPPLAT_API std::u16string Utf8ToWide(std::string_view utf8);
ZEPPLAT_API std::string WideToUtf8(std::u16string_view wide);
ZEPPLAT_API std::u16string AnsiToWide(std::string_view ansi);
// Characters that Windows-1252 lacks become '?'.
ZEPPLAT_API std::string WideToAnsi(std::u16string_view wide);

// Formats into a std::u16string with the same rules as _snwprintf.
ZEPPLAT_API std::u16string WideFormat(LPCWSTR format, ...);
ZEPPLAT_API std::u16string WideFormatV(LPCWSTR format, va_list args);

}  // namespace zep
