/*
 * Pins case mapping, case-blind and exact comparison, and bounded copying of UTF-16 text, in the
 * zep functions and the lstr calls. The comparison cases build on the mapping, since two texts are
 * ordered by their folded units. The copy and append cases share one rule: a capacity counts the
 * terminator, and a cut result is still terminated unless the capacity is 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "zep/text.h"

namespace {

TEST(WideCase, FoldsLatinGreekAndCyrillic) {
    struct Case {
        char16_t upper;
        char16_t lower;
    };
    // The distance between partners changes from block to block: 0x20 for 0x0410, 1 for 0x0100,
    // 0x50 for 0x0401, 0x0F for 0x04C0, and 0x0178 even lies above its lower form. One fixed
    // offset cannot serve them.
    const Case pairs[] = {
        {u'A', u'a'},     {u'Z', u'z'},     {0x00C0, 0x00E0}, {0x00C9, 0x00E9}, {0x00DE, 0x00FE},
        {0x0178, 0x00FF}, {0x0100, 0x0101}, {0x012E, 0x012F}, {0x0141, 0x0142}, {0x0147, 0x0148},
        {0x0152, 0x0153}, {0x0160, 0x0161}, {0x0176, 0x0177}, {0x017D, 0x017E}, {0x0391, 0x03B1},
        {0x03A9, 0x03C9}, {0x0386, 0x03AC}, {0x038F, 0x03CE}, {0x03AB, 0x03CB}, {0x0410, 0x0430},
        {0x042F, 0x044F}, {0x0401, 0x0451}, {0x040F, 0x045F}, {0x0462, 0x0463}, {0x0490, 0x0491},
        {0x04D8, 0x04D9}, {0x04C1, 0x04C2}, {0x04C0, 0x04CF},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(zep::WideToUpper(p.lower), p.upper) << std::hex << int(p.lower);
        EXPECT_EQ(zep::WideToLower(p.upper), p.lower) << std::hex << int(p.upper);
        EXPECT_EQ(zep::WideToUpper(p.upper), p.upper) << std::hex << int(p.upper);
        EXPECT_EQ(zep::WideToLower(p.lower), p.lower) << std::hex << int(p.lower);
    }
    // Characters without a simple partner stay as they are.
    const char16_t unchanged[] = {u'1', u'_', 0x00D7, 0x00F7, 0x00DF, 0x00B5, 0x0130, 0x0131,
                                  0x0138, 0x0149, 0x03A2, 0x4E00, 0xD800};
    for (char16_t c : unchanged) {
        EXPECT_EQ(zep::WideToUpper(c), c) << std::hex << int(c);
        EXPECT_EQ(zep::WideToLower(c), c) << std::hex << int(c);
    }
    // This mapping goes one way, so it cannot stand in the pair table. The Greek case in the
    // comparison test depends on it: a word ending in 0x03C2 must equal one ending in 0x03A3.
    EXPECT_EQ(zep::WideToUpper(0x03C2), 0x03A3);  // final sigma
}

TEST(WideCompareNoCase, OrdersByFoldedUnits) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int expected;
    };
    // In the last case '_' is 0x5F, between 'B' (0x42) and 'b' (0x62), so folding to upper case
    // would reverse the expected order.
    const Case cases[] = {
        {u"", u"", 0},
        {u"\\Temp", u"\\tEMP", 0},
        {u"ZEPMain7.EXE", u"zepmain7.exe", 0},
        {u"\u00C9T\u00C9", u"\u00E9t\u00E9", 0},
        {u"\u041F\u0420\u0418\u0412\u0415\u0422", u"\u043F\u0440\u0438\u0432\u0435\u0442", 0},
        {u"\u03A3\u039F\u03A6\u039F\u03A3", u"\u03C3\u03BF\u03C6\u03BF\u03C2", 0},
        {u"abc", u"abd", -1},
        {u"ABD", u"abc", 1},
        {u"ab", u"abc", -1},
        {u"abc", u"AB", 1},
        {u"a_", u"aB", -1},  // folded to lower case: '_' sorts before letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zep::WideCompareNoCase(c.a, c.b), c.expected) << zep::WideToUtf8(c.a);
        // Swapping the arguments must negate the result exactly, as callers get -1, 0 or 1 and not
        // just a sign.
        EXPECT_EQ(zep::WideCompareNoCase(c.b, c.a), -c.expected) << zep::WideToUtf8(c.a);
        EXPECT_EQ(zep::WideEqualNoCase(c.a, c.b), c.expected == 0);
        EXPECT_EQ(lstrcmpiW(c.a.c_str(), c.b.c_str()), c.expected);
    }
    // The view has an explicit length of 3, so the embedded null counts as a unit; stopping at it
    // would make the two texts equal.
    EXPECT_FALSE(zep::WideEqualNoCase(std::u16string_view(u"a\0b", 3), u"a"));
}

TEST(Lstr, ExactCompareLengthAndNull) {
    EXPECT_EQ(lstrcmpW(u"abc", u"abc"), 0);
    EXPECT_EQ(lstrcmpW(u"abc", u"ABC"), 1);
    EXPECT_EQ(lstrcmpW(u"ab", u"abc"), -1);
    // A null pointer compares as an empty string: equal to "" and below "a".
    EXPECT_EQ(lstrcmpW(nullptr, u""), 0);
    EXPECT_EQ(lstrcmpW(nullptr, u"a"), -1);
    EXPECT_EQ(lstrcmpiW(u"a", nullptr), 1);
    EXPECT_EQ(lstrlenW(u"four"), 4);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(WideCopy, CutsAndTerminates) {
    struct Case {
        std::size_t capacity;
        bool complete;
        std::u16string text;
    };
    // "abcde" needs 6 units with its terminator, so capacity 5 keeps four characters and reports
    // an incomplete copy.
    const Case cases[] = {
        {1, false, u""}, {3, false, u"ab"}, {5, false, u"abcd"}, {6, true, u"abcde"},
        {9, true, u"abcde"},
    };
    for (const auto& c : cases) {
        WCHAR buffer[10];
        // The filler makes a write at buffer[capacity] visible. The largest capacity, 9, still
        // leaves index 9 inside the buffer.
        for (auto& ch : buffer) ch = u'#';
        EXPECT_EQ(zep::WideCopy(buffer, c.capacity, u"abcde"), c.complete) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[c.capacity], u'#');
        // Without this refill the string_view call could pass on what the pointer call left
        // behind.
        for (auto& ch : buffer) ch = u'#';
        EXPECT_EQ(zep::WideCopy(buffer, c.capacity, std::u16string_view(u"abcde")), c.complete);
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[c.capacity], u'#');
    }
    WCHAR untouched[2] = {u'#', u'#'};
    EXPECT_FALSE(zep::WideCopy(untouched, 0, u"x"));
    EXPECT_EQ(untouched[0], u'#');
}

TEST(WideCopy, ReadsNoFurtherThanCapacityFromAnUnterminatedSource) {
    const WCHAR field[4] = {u'a', u'b', u'c', u'd'};  // fixed field without terminator
    WCHAR buffer[4];
    // Three characters and the terminator fill the 4 units, so 'd' is lost; looking for a
    // terminator at field[4] would read outside the array.
    EXPECT_FALSE(zep::WideCopy(buffer, 4, field));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(zep::WideLengthBounded(field, 4), 4u);
    EXPECT_EQ(zep::WideLengthBounded(u"ab", 4), 2u);
}

TEST(WideAppend, CutsAndTerminates) {
    WCHAR buffer[8] = u"\\Temp";
    // An exact fit: 5 units of "\Temp", 2 of "\a" and the terminator make 8, which leaves no room
    // for the next append.
    EXPECT_TRUE(zep::WideAppend(buffer, 8, u"\\a"));
    EXPECT_EQ(std::u16string(buffer), u"\\Temp\\a");
    EXPECT_FALSE(zep::WideAppend(buffer, 8, u"bc"));
    EXPECT_EQ(std::u16string(buffer), u"\\Temp\\a");
    WCHAR full[3] = {u'x', u'y', u'z'};  // no terminator at all
    // With no terminator inside the capacity, the last unit is given up for one: 'z' is replaced
    // and no part of "q" is added.
    EXPECT_FALSE(zep::WideAppend(full, 3, u"q"));
    EXPECT_EQ(std::u16string(full), u"xy");
}

TEST(Lstrcpyn, CopiesAtMostMaxMinusOne) {
    WCHAR buffer[8];
    EXPECT_EQ(lstrcpynW(buffer, u"abcdef", 4), buffer);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    lstrcpynW(buffer, u"ab", 8);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // A null source empties the buffer instead of leaving the earlier "ab" in place.
    lstrcpynW(buffer, nullptr, 8);
    EXPECT_EQ(std::u16string(buffer), u"");
}

}  // namespace
