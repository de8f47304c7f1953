// Lengths, bounded copies and compares of UTF-16 strings. A NULL string counts as empty, as
// the device's string functions treat it.
#include <algorithm>

#include "zep/text.h"

namespace {

// Measures, copies and compares UTF-16 strings, with the lstr functions as thin wrappers on top.
// Comparisons turn pointers into views with ViewOf and go unit by unit, through Fold when case is
// ignored. Copies terminate a destination that has capacity and return whether the whole source
// fitted.
std::u16string_view ViewOf(LPCWSTR s) {
    return s ? std::u16string_view(s, zep::WideLength(s)) : std::u16string_view();
}

// Going up first merges lower forms that share a capital: final sigma 0x03C2 becomes 0x03A3, then
// 0x03C3, the same as plain sigma.
WCHAR Fold(WCHAR c) { return zep::WideToLower(zep::WideToUpper(c)); }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

namespace zep {

std::size_t WideLength(LPCWSTR s) {
    if (!s) return 0;
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

std::size_t WideLengthBounded(LPCWSTR s, std::size_t max) {
    if (!s) return 0;
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

bool WideCopy(LPWSTR dst, std::size_t capacity, std::u16string_view src) {
    if (!dst || capacity == 0) return false;
    std::size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = 0;
    return n == src.size();
}

bool WideCopy(LPWSTR dst, std::size_t capacity, LPCWSTR src) {
    if (!dst || capacity == 0) return false;
    // Reads no further than needed, so a source without terminator beyond capacity is safe.
    std::size_t n = WideLengthBounded(src, capacity);
    // With capacity 4, "abc" gives n = 3 and fits; "abcd" gives 4, leaves no room for the
    // terminator and is cut to 3.
    bool fits = n < capacity;
    if (!fits) n = capacity - 1;
    std::copy_n(src, n, dst);
    dst[n] = 0;
    return fits;
}

bool WideAppend(LPWSTR dst, std::size_t capacity, std::u16string_view src) {
    if (!dst || capacity == 0) return false;
    std::size_t used = WideLengthBounded(dst, capacity);
    if (used == capacity) {  // no terminator inside the buffer: terminate what is there
        dst[capacity - 1] = 0;
        return false;
    }
    return WideCopy(dst + used, capacity - used, src);
}

int WideCompareNoCase(std::u16string_view a, std::u16string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        WCHAR x = Fold(a[i]);
        WCHAR y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When the common part is equal, the shorter string sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool WideEqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && WideCompareNoCase(a, b) == 0;
}

}  // namespace zep

extern "C" int lstrlenW(LPCWSTR s) {
    return static_cast<int>(std::min<std::size_t>(zep::WideLength(s), 0x7FFFFFFF));
}

// compare promises only a sign, so Sign narrows it to -1, 0 or 1.
extern "C" int lstrcmpW(LPCWSTR a, LPCWSTR b) { return Sign(ViewOf(a).compare(ViewOf(b))); }

extern "C" int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    return zep::WideCompareNoCase(ViewOf(a), ViewOf(b));
}

// max counts the terminator: 4 turns "hello" into "hel".
extern "C" LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (!dst || max <= 0) return dst;
    zep::WideCopy(dst, static_cast<std::size_t>(max), src ? src : u"");
    return dst;
}
