/*
 * Pins the conversions between UTF-8, UTF-16 and Windows-1252. The zep UTF-8 pair is built to lose
 * nothing: an invalid byte b becomes the unit 0xDC00 + b, and an unpaired surrogate takes a 3-byte
 * form, so arbitrary bytes come back unchanged. The Win32 calls follow other rules, replacing bad
 * input or failing on it, and report sizes and errors through the return value and GetLastError.
 * Fixed tables cover the named edges, and exhaustive and random round trips cover their
 * combinations.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zep/text.h"
#include "zep/winerror.h"

namespace {

TEST(Utf8ToWide, ValidTextConvertsBothWays) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    // U+1F600 is the surrogate pair D83D DE00 in UTF-16 but one 4-byte sequence in UTF-8, so the
    // way back must join the halves before encoding.
    const Case cases[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xD0\x96\xD0\xB6", u"\u0416\u0436"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zep::Utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(zep::WideToUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(Utf8ToWide, InvalidBytesAreEscapedAndComeBack) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    // The bytes ED B2 80 decode arithmetically to U+DC80, the same unit that stands for a stray
    // byte 0x80. Accepting that value would write back one byte instead of three, so each of the
    // three is escaped by itself.
    const Case cases[] = {
        {"a\xFF" "b", std::u16string{u'a', 0xDCFF, u'b'}},
        {"\x80", std::u16string{0xDC80}},
        {"\xC3", std::u16string{0xDCC3}},                            // truncated
        {"\xC0\xAF", std::u16string{0xDCC0, 0xDCAF}},                // overlong '/'
        {"\xE0\x80\xAF", std::u16string{0xDCE0, 0xDC80, 0xDCAF}},    // overlong
        {"\xF4\x90\x80\x80", std::u16string{0xDCF4, 0xDC90, 0xDC80, 0xDC80}},  // above U+10FFFF
        {"\xE9t\xE9", std::u16string{0xDCE9, u't', 0xDCE9}},         // Latin-1 name
        // The 3-byte form of an escape unit keeps its bytes rather than turning into one byte.
        {"\xED\xB2\x80", std::u16string{0xDCED, 0xDCB2, 0xDC80}},
        // A lone high surrogate followed by an invalid byte would read as a pair: escaped.
        {"\xED\xA0\x80\xFF", std::u16string{0xDCED, 0xDCA0, 0xDC80, 0xDCFF}},
        // Two 3-byte surrogate forms that make a pair: the high half is escaped.
        {"\xED\xA0\x80\xED\xB0\x80", std::u16string{0xDCED, 0xDCA0, 0xDC80, 0xDC00}},
        // A lone surrogate in its 3-byte form reads as that surrogate.
        {"x\xED\xA0\x80y", std::u16string{u'x', 0xD800, u'y'}},
        {"\xED\xBF\xBF", std::u16string{0xDFFF}},
    };
    for (const auto& c : cases) {
        std::u16string wide = zep::Utf8ToWide(c.bytes);
        EXPECT_EQ(wide, c.wide) << testing::PrintToString(c.bytes);
        // Converting back the actual result, not the expected text, checks that the escapes carry
        // enough to rebuild the input.
        EXPECT_EQ(zep::WideToUtf8(wide), c.bytes) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8ToWide, EveryByteAndEveryPairOfBytesRoundTrips) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The fixed tail ED A0 is an unfinished 3-byte form, so each of the 65536 pairs is
            // also tried directly before bytes that must be escaped.
            std::string bytes{static_cast<char>(a), static_cast<char>(b), '\xED', '\xA0'};
            ASSERT_EQ(zep::WideToUtf8(zep::Utf8ToWide(bytes)), bytes) << a << " " << b;
        }
    }
}

// Random strings built from the pieces that meet at the edges of the scheme.
TEST(Utf8ToWide, RandomStringsRoundTripBothWays) {
    // The standard fixes the output of mt19937 for a given seed, so a failing round repeats on the
    // next run. Adding or reordering pieces changes the strings that are drawn.
    std::mt19937 random(20240901);
    const std::string bytePieces[] = {"a", "\x80", "\xC3", "\xA9", "\xED", "\xA0", "\xB0",
                                      "\xBF", "\xF0", "\x9F", "\xFF", "\xE2\x82\xAC"};
    // 0xDC7F and 0xDD00 lie just outside the escape units. Units inside that range could merge:
    // 0xDCC3 0xDCA9 would be written as the bytes C3 A9 and read back as the single unit 0x00E9.
    const char16_t widePieces[] = {u'a', 0x00E9, 0x20AC, 0xD800, 0xDBFF, 0xDC00,
                                   0xDC7F, 0xDD00, 0xDFFF, 0xD83D, 0xDE00, 0xFFFF};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        std::u16string wide;
        // Lengths run from 0 to 7 pieces, so the empty string is tried as well.
        int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) {
            bytes += bytePieces[random() % std::size(bytePieces)];
            wide += widePieces[random() % std::size(widePieces)];
        }
        ASSERT_EQ(zep::WideToUtf8(zep::Utf8ToWide(bytes)), bytes)
            << testing::PrintToString(bytes);
        // Without escape units (U+DC80..U+DCFF) every UTF-16 string comes back.
        ASSERT_EQ(zep::Utf8ToWide(zep::WideToUtf8(wide)), wide)
            << testing::PrintToString(zep::WideToUtf8(wide));
    }
}

TEST(WideToUtf8, UnpairedSurrogatesRoundTrip) {
    // In {0xD800, 0xD800, 0xDC01} the first unit stands alone and the last two form U+10001;
    // pairing must not start one unit too early. 0xDC7F and 0xDD00 border the escape units and
    // must not shrink to a single byte.
    const std::u16string cases[] = {
        {0xD800},
        {0xDBFF, u'a'},
        {u'a', 0xDC00},
        {0xDFFF, 0xD800},  // low then high: no pair
        {0xD800, 0xD800, 0xDC01},
        {0xDC7F},
        {0xDD00},
        {0xD83D},  // half of an emoji, cut
    };
    for (const auto& wide : cases) {
        std::string utf8 = zep::WideToUtf8(wide);
        EXPECT_EQ(zep::Utf8ToWide(utf8), wide) << testing::PrintToString(utf8);
    }
    // A round trip would also pass with some other reversible encoding, so the exact bytes are
    // checked once.
    EXPECT_EQ(zep::WideToUtf8(std::u16string{0xD800}), "\xED\xA0\x80");
}

TEST(Ansi, Windows1252TableBothWays) {
    struct Case {
        unsigned char byte;
        char16_t wide;
    };
    // The whole range 0x80 to 0x9F is listed. The bytes 81, 8D, 8F, 90 and 9D map to the unit of
    // the same value, which keeps them reversible; from 0xA0 on, the samples map to themselves.
    const Case cases[] = {
        {0x41, u'A'},    {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192},
        {0x84, 0x201E},  {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6},
        {0x89, 0x2030},  {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8D, 0x008D},
        {0x8E, 0x017D},  {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018}, {0x92, 0x2019},
        {0x93, 0x201C},  {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
        {0x98, 0x02DC},  {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
        {0x9D, 0x009D},  {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9},
        {0xFF, 0x00FF},
    };
    for (const auto& c : cases) {
        std::string narrow(1, static_cast<char>(c.byte));
        EXPECT_EQ(zep::AnsiToWide(narrow), std::u16string(1, c.wide)) << int(c.byte);
        EXPECT_EQ(zep::WideToAnsi(std::u16string(1, c.wide)), narrow) << int(c.byte);
    }
    // Replacement goes by UTF-16 unit: one '?' for U+0416 and two for the surrogate pair of the
    // emoji.
    EXPECT_EQ(zep::WideToAnsi(u"\u0416\U0001F600x"), "???x");
}

TEST(MultiByteToWideChar, Win32SizeRules) {
    WCHAR buffer[8];
    // -1 counts and writes the terminator; a size of 0 asks for the size.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\xC3\xA9", -1, buffer, 8), 4);
    EXPECT_EQ(std::u16string(buffer), u"ab\u00E9");
    // With an explicit length the terminator is neither counted nor added, so the result is 3 and
    // the caller must keep track of the end.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 3, buffer, 8), 3);
    // Clearing the last error ties the code checked below to the call that follows.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, buffer, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A source length of 0 is an invalid argument here, not an empty conversion.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Invalid UTF-8 becomes U+FFFD, or fails when asked to be strict.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, buffer, 8), 3);
    EXPECT_EQ(buffer[1], 0xFFFD);
    // The two bytes of the cut sequence give one U+FFFD together, whereas Utf8ToWide escapes bad
    // bytes one by one.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82", 2, buffer, 8), 1);
    EXPECT_EQ(buffer[0], 0xFFFD);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // CP_ACP is Windows-1252.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80\x9F", 2, buffer, 8), 2);
    EXPECT_EQ(buffer[0], 0x20AC);
    EXPECT_EQ(buffer[1], 0x0178);
    EXPECT_EQ(MultiByteToWideChar(CP_1252, 0, "\x80", 1, buffer, 8), 1);
    EXPECT_EQ(buffer[0], 0x20AC);
}

TEST(WideCharToMultiByte, Win32SizeRulesAndDefaultCharacter) {
    char buffer[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, buffer, 16, nullptr, nullptr), 4);
    EXPECT_STREQ(buffer, "\xE2\x82\xAC");
    SetLastError(0);
    // The euro sign alone would fit in 3 bytes; the terminator asked for by -1 makes it 4, so the
    // call fails.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, buffer, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // For CP_UTF8 the used-default flag must be null; passing one fails the call even for plain
    // ASCII.
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, buffer, 16, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const WCHAR lone[] = {u'a', 0xD800, 0};
    // The length 2 leaves out the terminator. 'a' takes one byte and the lone surrogate becomes
    // the 3-byte U+FFFD, not the ED A0 80 that WideToUtf8 writes.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 2, buffer, 16, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(buffer, 4), "a\xEF\xBF\xBD");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, buffer, 16, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ACx\u0416", 3, buffer, 16, nullptr, &used), 3);
    EXPECT_EQ(std::string(buffer, 3), "\x80x?");
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(CP_1252, 0, u"\u0416", 1, buffer, 16, "*", &used), 1);
    EXPECT_EQ(buffer[0], '*');
    // The calls above raised the flag, so FALSE afterwards shows that it is written on each
    // successful call and not merely set when needed.
    EXPECT_EQ(WideCharToMultiByte(CP_1252, 0, u"ok", 2, buffer, 16, nullptr, &used), 2);
    EXPECT_FALSE(used);
}

}  // namespace
