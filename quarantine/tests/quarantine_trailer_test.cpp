#include <gtest/gtest.h>

#include "quarantine_fixture.h"
#include "quarantine_trailer.h"

namespace zep::quarantine::testing {
namespace {

std::u16string Text(std::size_t chars, WCHAR first) {
    std::u16string text;
    for (std::size_t i = 0; i < chars; ++i) text.push_back(static_cast<WCHAR>(first + i));
    return text;
}

// Layout from the start of the trailer: info (2I), I, path (2P), P, S (LE), "ztq".
TEST(QuarantineTrailer, ByteExactForChosenLengths) {
    struct Case {
        std::size_t infoChars, pathChars;
    } cases[] = {{0, 0}, {0, 255}, {255, 0}, {255, 255}, {3, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.infoChars) + "/" + std::to_string(c.pathChars));
        // Characters above 0xFF show the byte order.
        const std::u16string info = Text(c.infoChars, 0x4E2D);
        const std::u16string path = Text(c.pathChars, 0x0141);
        const DWORD size = 0x0A0B0C0D;
        const Bytes trailer = BuildTrailer(info.data(), static_cast<DWORD>(info.size()),
                                           path.data(), static_cast<DWORD>(path.size()), size);
        const std::size_t I = c.infoChars, P = c.pathChars;
        ASSERT_EQ(trailer.size(), 2 * (I + P) + 9);

        Bytes expected;
        for (WCHAR ch : info) expected.insert(expected.end(), {BYTE(ch & 0xFF), BYTE(ch >> 8)});
        expected.push_back(static_cast<BYTE>(I));
        for (WCHAR ch : path) expected.insert(expected.end(), {BYTE(ch & 0xFF), BYTE(ch >> 8)});
        expected.push_back(static_cast<BYTE>(P));
        expected.insert(expected.end(), {0x0D, 0x0C, 0x0B, 0x0A, 'z', 't', 'q'});
        EXPECT_EQ(trailer, expected);

        // Read back from the end, behind some content.
        Bytes file = Pattern(40);
        file.insert(file.end(), trailer.begin(), trailer.end());
        QuarantineTrailer parsed;
        ASSERT_EQ(ParseTrailer(file.data(), file.size(), file.size(), &parsed), 0);
        EXPECT_EQ(std::u16string(parsed.info), info);
        EXPECT_EQ(std::u16string(parsed.sourcePath), path);
        EXPECT_EQ(parsed.contentSize, size);
        EXPECT_EQ(parsed.trailerBytes, trailer.size());
    }
}

TEST(QuarantineTrailer, TextsOver255CharactersAreRefused) {
    const std::u16string text = Text(256, u'a');
    EXPECT_TRUE(BuildTrailer(text.data(), 256, u"x", 1, 0).empty());
    EXPECT_TRUE(BuildTrailer(u"x", 1, text.data(), 256, 0).empty());
}

TEST(QuarantineTrailer, DamagedTrailersAreCorrupt) {
    const Bytes good = BuildTrailer(u"Virus", 5, u"\\a.exe", 6, 3);
    auto corrupt = [](Bytes file) {
        return ParseTrailer(file.data(), file.size(), file.size(), nullptr);
    };
    EXPECT_EQ(corrupt(good), 0);  // a trailer alone is a file of an empty content

    Bytes noTag(good.begin(), good.end() - 1);
    noTag.push_back('Q');
    EXPECT_EQ(corrupt(noTag), 1392);
    EXPECT_EQ(corrupt(Bytes{'z', 't', 'q'}), 1392);
    EXPECT_EQ(corrupt(Bytes{'t', 'q'}), 1392);
    EXPECT_EQ(corrupt(Bytes{0, 0, 0, 0, 0, 'z', 't', 'q'}), 1392);   // P, but no I before it
    EXPECT_EQ(corrupt(Bytes{0, 0, 0, 0, 0, 0, 'z', 't', 'q'}), 0);   // both texts empty

    Bytes pathTooLong = good;  // P reaches before the start of the file
    pathTooLong[pathTooLong.size() - 8] = 200;
    EXPECT_EQ(corrupt(pathTooLong), 1392);
    Bytes infoTooLong = good;  // I one character too many
    infoTooLong[10] = 6;
    EXPECT_EQ(corrupt(infoTooLong), 1392);
    infoTooLong.insert(infoTooLong.begin(), {0x41, 0});  // ... until the content holds it
    EXPECT_EQ(corrupt(infoTooLong), 0);
}

// Only the tail may be in memory: lengths are checked against what was read of it.
TEST(QuarantineTrailer, TailShorterThanTheLengthsClaimIsCorrupt) {
    const Bytes trailer = BuildTrailer(u"Virus", 5, u"\\a.exe", 6, 3);
    const std::size_t cut = 4;
    EXPECT_EQ(ParseTrailer(trailer.data() + cut, trailer.size() - cut, 100000, nullptr), 1392);
    EXPECT_EQ(ParseTrailer(trailer.data(), trailer.size(), trailer.size() - 1, nullptr), 1392);
}

}  // namespace
}  // namespace zep::quarantine::testing
