// Simple one-to-one case mapping of single UTF-16 units: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic. Mappings that change length (German sharp s) or depend on the language
// (Turkish dotted and dotless i) are left alone, so that folding stays symmetric.
#include "zep/text.h"

namespace {

// Ranges where upper and lower case alternate: the upper letter at an even (or odd) offset
// from the range start, its lower letter right after it.
struct AlternatingRange {
    WCHAR first;
    WCHAR last;
};

constexpr AlternatingRange kAlternating[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177},
    {0x0179, 0x017E}, {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF},
    {0x04C1, 0x04CE}, {0x04D0, 0x052F},
};

const AlternatingRange* FindAlternating(WCHAR c) {
    for (const auto& range : kAlternating)
        if (c >= range.first && c <= range.last) return &range;
    return nullptr;
}

bool IsUpperInAlternating(const AlternatingRange& range, WCHAR c) {
    return ((c - range.first) % 2) == 0;
}

// Pairs that follow no pattern.
struct CasePair {
    WCHAR upper;
    WCHAR lower;
};

constexpr CasePair kPairs[] = {
    {0x0178, 0x00FF},  // Y with diaeresis
    {0x0386, 0x03AC}, {0x0388, 0x03AD}, {0x0389, 0x03AE}, {0x038A, 0x03AF},
    {0x038C, 0x03CC}, {0x038E, 0x03CD}, {0x038F, 0x03CE},
    {0x04C0, 0x04CF},  // Cyrillic palochka
};

}  // namespace

namespace zep {

WCHAR WideToUpper(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 0x20);
    if (c >= 0x03B1 && c <= 0x03CB && c != 0x03C2) return static_cast<WCHAR>(c - 0x20);
    if (c == 0x03C2) return 0x03A3;  // final sigma
    if (c >= 0x0430 && c <= 0x044F) return static_cast<WCHAR>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F) return static_cast<WCHAR>(c - 0x50);
    for (const auto& pair : kPairs)
        if (pair.lower == c) return pair.upper;
    if (const auto* range = FindAlternating(c))
        return IsUpperInAlternating(*range, c) ? c : static_cast<WCHAR>(c - 1);
    return c;
}

WCHAR WideToLower(WCHAR c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 0x20);
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return static_cast<WCHAR>(c + 0x20);
    if (c >= 0x0410 && c <= 0x042F) return static_cast<WCHAR>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F) return static_cast<WCHAR>(c + 0x50);
    for (const auto& pair : kPairs)
        if (pair.upper == c) return pair.lower;
    if (const auto* range = FindAlternating(c)) {
        if (!IsUpperInAlternating(*range, c)) return c;
        // The last unit of an odd-sized range has no partner.
        return c < range->last ? static_cast<WCHAR>(c + 1) : c;
    }
    return c;
}

}  // namespace zep
