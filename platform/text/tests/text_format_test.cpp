#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "zep/text.h"

namespace {

std::string Narrow(const std::u16string& s) { return zep::WideToUtf8(s); }

// The result is formatted while a table is being initialized, so a whole table is formatted before
// its first comparison.
struct FormatCase {
    std::u16string got;
    const char* expected;
};

TEST(WideFormat, IntegerConversionsFlagsWidthAndPrecision) {
    // A precision switches off the 0 flag: "%08.3d" turns 5 into 005 and pads with spaces to 8.
    // The sign counts towards the width, so "%05d" gives -0042. A negative '*' width means left
    // alignment. The h prefix keeps the low 16 bits: 70000 - 65536 = 4464.
    const FormatCase cases[] = {
        {zep::WideFormat(u"%d", 0), "0"},
        {zep::WideFormat(u"%d", -42), "-42"},
        {zep::WideFormat(u"%i", INT_MIN), "-2147483648"},
        {zep::WideFormat(u"%u", 4294967295u), "4294967295"},
        {zep::WideFormat(u"%x", 0xBEEFu), "beef"},
        {zep::WideFormat(u"%X", 0xBEEFu), "BEEF"},
        {zep::WideFormat(u"0x%X", static_cast<DWORD>(0x80070005u)), "0x80070005"},
        {zep::WideFormat(u"%o", 8u), "10"},
        {zep::WideFormat(u"%#x", 255u), "0xff"},
        {zep::WideFormat(u"%#X", 255u), "0XFF"},
        {zep::WideFormat(u"%#x", 0u), "0"},
        {zep::WideFormat(u"%#o", 8u), "010"},
        {zep::WideFormat(u"%02d", 7), "07"},
        {zep::WideFormat(u"%02d", 123), "123"},
        {zep::WideFormat(u"%.4d", 7), "0007"},
        {zep::WideFormat(u"%.2d.%.2d.%.4d", 3, 9, 2024), "03.09.2024"},
        {zep::WideFormat(u"%.4d", -7), "-0007"},
        {zep::WideFormat(u"%.0d", 0), ""},
        {zep::WideFormat(u"%5d", 42), "   42"},
        {zep::WideFormat(u"%-5d|", 42), "42   |"},
        {zep::WideFormat(u"%05d", -42), "-0042"},
        {zep::WideFormat(u"%-05d|", 42), "42   |"},
        {zep::WideFormat(u"%08.3d", 5), "     005"},
        {zep::WideFormat(u"%+d %+d", 5, -5), "+5 -5"},
        {zep::WideFormat(u"% d", 5), " 5"},
        {zep::WideFormat(u"%+u", 5u), "5"},
        {zep::WideFormat(u"%*d", 4, 1), "   1"},
        {zep::WideFormat(u"%*d|", -4, 1), "1   |"},
        {zep::WideFormat(u"%4d", 0), "   0"},
        {zep::WideFormat(u"[%4d] ", 1234567), "[1234567] "},
        {zep::WideFormat(u"%hd", 70000), "4464"},
        {zep::WideFormat(u"%hu", 65537u), "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.got), c.expected);
}

TEST(WideFormat, SizesFollowTheDevice) {
    LONG negative = -1;
    DWORD big = 0xFFFFFFFFu;
    // The "%ld %d" case checks that the argument after a 32-bit %ld is still found. The value 1 <<
    // 40 needs more than 32 bits, so a %Iu that cut it would print 0.
    const FormatCase cases[] = {
        // long is 32 bits on the device: %ld of a LONG, %lu and %lx of a DWORD
        {zep::WideFormat(u"%ld", negative), "-1"},
        {zep::WideFormat(u"%lu", big), "4294967295"},
        {zep::WideFormat(u"%lx", big), "ffffffff"},
        {zep::WideFormat(u"%ld %d", negative, 3), "-1 3"},
        {zep::WideFormat(u"%I64d", static_cast<long long>(-9000000000LL)), "-9000000000"},
        {zep::WideFormat(u"%lld", static_cast<long long>(LLONG_MIN)), "-9223372036854775808"},
        {zep::WideFormat(u"%I64u", static_cast<unsigned long long>(ULLONG_MAX)),
         "18446744073709551615"},
        {zep::WideFormat(u"%I64x", 0x123456789ABCull), "123456789abc"},
        {zep::WideFormat(u"%Iu", static_cast<std::size_t>(1) << 40), "1099511627776"},
        {zep::WideFormat(u"%zu", static_cast<std::size_t>(77)), "77"},
        {zep::WideFormat(u"%p", reinterpret_cast<void*>(0xABCDEFu)), "0000000000ABCDEF"},
        {zep::WideFormat(u"%p", nullptr), "0000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.got), c.expected);
}

TEST(WideFormat, StringsAndCharacters) {
    const char* narrowText = "narrow";
    const char* nullNarrow = nullptr;
    LPCWSTR nullWide = nullptr;
    WCHAR euro = 0x20AC;
    // Without a prefix, %s and %c take wide text and %S and %C narrow text; an h or l prefix
    // decides the width instead, so %lS is wide. A negative precision from '*' counts as none,
    // which is why "%.*s|" with -1 prints all of abc. Where char is signed, 0x80 is negative and
    // must be taken as a byte to reach the euro sign.
    const FormatCase cases[] = {
        {zep::WideFormat(u"%s", u"wide"), "wide"},
        {zep::WideFormat(u"%S", narrowText), "narrow"},
        {zep::WideFormat(u"%hs", narrowText), "narrow"},
        {zep::WideFormat(u"%ls", u"wide"), "wide"},
        {zep::WideFormat(u"%ws", u"wide"), "wide"},
        {zep::WideFormat(u"%lS", u"wide"), "wide"},
        {zep::WideFormat(u"%S", "\x80 caf\xE9"), "\xE2\x82\xAC caf\xC3\xA9"},  // Windows-1252
        {zep::WideFormat(u"%s", nullWide), "(null)"},
        {zep::WideFormat(u"%S", nullNarrow), "(null)"},
        {zep::WideFormat(u"%-6s|", u"ab"), "ab    |"},
        {zep::WideFormat(u"%6s|", u"ab"), "    ab|"},
        {zep::WideFormat(u"%.3s", u"abcdef"), "abc"},
        {zep::WideFormat(u"%.*s", 2, u"abcdef"), "ab"},
        {zep::WideFormat(u"%.*S", 3, narrowText), "nar"},
        {zep::WideFormat(u"%.*s|", -1, u"abc"), "abc|"},
        {zep::WideFormat(u"%c", u'W'), "W"},
        {zep::WideFormat(u"%c", euro), "\xE2\x82\xAC"},
        {zep::WideFormat(u"%C", 'n'), "n"},
        {zep::WideFormat(u"%C", static_cast<char>(0x80)), "\xE2\x82\xAC"},
        {zep::WideFormat(u"%hc", 'n'), "n"},
        {zep::WideFormat(u"%lc", euro), "\xE2\x82\xAC"},
        {zep::WideFormat(u"%3c|", u'x'), "  x|"},
        {zep::WideFormat(u"100%%"), "100%"},
        {zep::WideFormat(u"%s: %d", u"EVENT_DETECT", 4), "EVENT_DETECT: 4"},
        {zep::WideFormat(u"Report(ev=%d,par=%d,name='%S',id=%d)", 4, 0, "TestVirus", 7),
         "Report(ev=4,par=0,name='TestVirus',id=7)"},
        {zep::WideFormat(u"[%04u.%02u.%02u %02u:%02u:%02u.%03u][%4d] ", 2024u, 3u, 9u, 8u, 5u, 1u,
                         7u, 42),
         "[2024.03.09 08:05:01.007][  42] "},
        {zep::WideFormat(u"%s%.4d%.2d%.2d_%s%d.%s", u"\\Q\\", 2024, 1, 2, u"f", 3, u"qrt"),
         "\\Q\\20240102_f3.qrt"},
        {zep::WideFormat(u"%04d-%02d-%02dT%02d:%02d:%02dZ", 2024, 1, 2, 3, 4, 5),
         "2024-01-02T03:04:05Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.got), c.expected);
}

TEST(WideFormat, FloatingAndOddSpecs) {
    // -2.25 is exact in binary, so one decimal is a tie and goes to the even digit: -2.2. The "%d
    // %.2f %d" case checks that integers on both sides of a double are read correctly. A lone '%'
    // at the end is dropped, and an unknown letter is printed as itself.
    const FormatCase cases[] = {
        {zep::WideFormat(u"%.2f", 3.14159), "3.14"},
        {zep::WideFormat(u"%6.1f|", -2.25), "  -2.2|"},
        {zep::WideFormat(u"%e", 1000.0), "1.000000e+03"},
        {zep::WideFormat(u"%d %.2f %d", 1, 0.5, 2), "1 0.50 2"},
        {zep::WideFormat(u"trailing %"), "trailing "},
        {zep::WideFormat(u"%y"), "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.got), c.expected);
    int target = 0;
    // %n never writes through its argument, but the argument is consumed.
    EXPECT_EQ(Narrow(zep::WideFormat(u"a%nb%d", &target, 5)), "ab5");
    EXPECT_EQ(target, 0);
}

TEST(WideFormat, HugeWidthIsClamped) {
    // The width is limited to 65536, so the text is 65535 spaces followed by the digit.
    std::u16string text = zep::WideFormat(u"%999999999d", 1);
    EXPECT_EQ(text.size(), 65536u);
    EXPECT_EQ(text.back(), u'1');
}

// The count is in units and includes the terminator; the result is the length without it, or -1
// when the text was cut.
struct CutCase {
    std::size_t count;
    int result;
    const char* text;
};

TEST(Snwprintf, CutsToTheBufferAndAlwaysTerminates) {
    // "abc42" is 5 characters: it needs a count of 6.
    const CutCase cases[] = {
        {1, -1, ""}, {2, -1, "a"}, {5, -1, "abc4"}, {6, 5, "abc42"}, {7, 5, "abc42"},
    };
    for (const auto& c : cases) {
        WCHAR buffer[16];
        // The filler must be renewed for each row, as the check at buffer[count] looks for an
        // untouched unit. The largest count, 7, stays well inside the 16 units.
        for (auto& ch : buffer) ch = u'#';
        EXPECT_EQ(_snwprintf(buffer, c.count, u"%s%d", u"abc", 42), c.result) << c.count;
        EXPECT_EQ(Narrow(buffer), c.text) << c.count;
        EXPECT_EQ(buffer[c.count], u'#') << "wrote past count " << c.count;
    }
}

TEST(Snwprintf, ZeroCountAndPaddingCutWriteNothingBeyond) {
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    // With a count of 0 there is no room even for the terminator, so the buffer must stay as it
    // was.
    EXPECT_EQ(_snwprintf(buffer, 0, u"x"), -1);
    EXPECT_EQ(buffer[0], u'#');
    // Right alignment puts 99 spaces before the 5, so the two characters that fit are both
    // padding. With "%-100s" below, the text comes first and "ab" remains.
    EXPECT_EQ(_snwprintf(buffer, 3, u"%100d", 5), -1);
    EXPECT_EQ(Narrow(buffer), "  ");
    EXPECT_EQ(buffer[3], u'#');
    EXPECT_EQ(_snwprintf(buffer, 3, u"%-100s", u"abcdef"), -1);
    EXPECT_EQ(Narrow(buffer), "ab");
    // A null buffer is accepted with a count of 0, so the count has to be checked before the first
    // write.
    EXPECT_EQ(_snwprintf(nullptr, 0, u"x"), -1);
}

TEST(Wsprintf, WritesAtMost1024Characters) {
    // The buffer is larger than the limit, so unit 1024 can show whether wsprintfW stops in time.
    WCHAR buffer[1100];
    for (auto& ch : buffer) ch = u'#';
    EXPECT_EQ(wsprintfW(buffer, u"%s=%d", u"n", 5), 3);
    EXPECT_EQ(Narrow(buffer), "n=5");
    // The cut text has 1023 characters and its terminator at index 1023. Unlike _snwprintf,
    // wsprintfW returns the length written after a cut, not -1, so the result does not reveal the
    // loss.
    EXPECT_EQ(wsprintfW(buffer, u"%2000d", 1), 1023);
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(buffer[1024], u'#');
}

}  // namespace
