/*
 * Checks the helpers that treat a bases file as plain bytes: the length of its data once a marked
 * trailer is taken off, its checksum, the header fields turned into a BasesInfo, and the order of
 * two signatures. The inputs are vectors of one fill byte, where only length and marker matter, or
 * files built from a description and then damaged. A MemoryIoObject does not own the bytes it
 * wraps, so the vector has to outlive it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bases_fixture.h"
#include "zep/engine/bases_file.h"

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t fill = 0x11) {
    return std::vector<std::uint8_t>(n, fill);
}

// The marker overwrites the last two bytes and adds none, so the length stays as the case states
// it. The file needs at least two bytes, or the index would wrap below zero.
std::vector<std::uint8_t> WithMarker(std::vector<std::uint8_t> file) {
    file[file.size() - 2] = BASES_TRAILER_MARKER;
    file[file.size() - 1] = BASES_TRAILER_MARKER;
    return file;
}

TEST(BasesDataSize, FollowsTheTrailerMarker) {
    // A trailer is 64 bytes long, so 200 marked bytes leave 136 of data. The limit is tested on
    // both sides: 97 leave 33, which is accepted, and 96 leave 32, which is refused.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        int rc;
        DWORD size;
    } cases[] = {
        {"no marker: the whole file", Bytes(200), ZEP_RC_OK, 200},
        {"one marker byte is no marker", [] { auto f = Bytes(200); f.back() = 0xAD; return f; }(), ZEP_RC_OK, 200},
        {"marker: less the trailer", WithMarker(Bytes(200)), ZEP_RC_OK, 136},
        {"marker, data size 33", WithMarker(Bytes(97)), ZEP_RC_OK, 33},
        {"marker, data size 32", WithMarker(Bytes(96)), ZEP_RC_BAD_DATA, 0},
        {"marker in a file shorter than a trailer", WithMarker(Bytes(10)), ZEP_RC_BAD_DATA, 0},
        {"two bytes", Bytes(2), ZEP_RC_OK, 2},
        {"one byte", Bytes(1), ZEP_RC_END_OF_OBJECT, 0},
        {"empty", {}, ZEP_RC_END_OF_OBJECT, 0},
    };
    for (auto& c : cases) {
        std::uint8_t dummy = 0;
        // An empty vector may return a null data pointer, so the empty case passes the dummy
        // byte's address with length 0.
        MemoryIoObject object(c.file.empty() ? &dummy : c.file.data(), static_cast<DWORD>(c.file.size()));
        DWORD size = 0;
        EXPECT_EQ(GetBasesDataSize(&object, &size), c.rc) << c.what;
        if (c.rc == ZEP_RC_OK) {
            EXPECT_EQ(size, c.size) << c.what;
        }
    }
}

TEST(BasesChecksum, CoversTheDataUpToTheChecksumByteOnly) {
    auto plain = BuildBases("date 2012-01-15\nsig Test.A 0102030405\n");
    auto trailed = BuildBases("date 2012-01-15\nsig Test.A 0102030405\ntrailer 00FF00FF\n");
    auto bad = BuildBases("date 2012-01-15\nsig Test.A 0102030405\nbadsum\n");
    auto badTrailed = BuildBases("sig Test.A 0102030405\nbadsum\ntrailer\n");

    auto check = [](std::vector<std::uint8_t>& file) {
        MemoryIoObject object(file.data(), static_cast<DWORD>(file.size()));
        return CheckBasesChecksum(&object);
    };
    EXPECT_TRUE(check(plain));
    EXPECT_TRUE(check(trailed));
    EXPECT_EQ(trailed.size(), plain.size() + BASES_TRAILER_SIZE);
    EXPECT_FALSE(check(bad));
    EXPECT_FALSE(check(badTrailed));

    // The trailer's content does not enter the sum.
    trailed[plain.size() + 3] ^= 0x55;
    EXPECT_TRUE(check(trailed));
    // Every data byte does, the header too.
    for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{20}, plain.size() - 2}) {
        // Positions 0 and 7 lie in the 16-byte header and 20 in the tag stream; size - 2 is the
        // last byte summed, as the checksum byte follows it.
        auto damaged = plain;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(check(damaged)) << "byte " << at;
    }
}

TEST(BasesChecksum, FailsOnFilesTooShortForIt) {
    std::vector<std::uint8_t> one = {0};
    MemoryIoObject tiny(one.data(), 1);
    EXPECT_FALSE(CheckBasesChecksum(&tiny));
    // Less the trailer these are 32 zeros, whose sum would match a zero checksum, so it is the
    // refused data size that fails here.
    auto marked = WithMarker(Bytes(96, 0));
    MemoryIoObject small(marked.data(), static_cast<DWORD>(marked.size()));
    EXPECT_FALSE(CheckBasesChecksum(&small));
    // Two bytes: the checksum byte 1 is the sum of byte 0 alone.
    std::vector<std::uint8_t> two = {0x07, 0x07};
    MemoryIoObject pair(two.data(), 2);
    EXPECT_TRUE(CheckBasesChecksum(&pair));
}

TEST(BasesChecksum, SumsAcrossManyPieces) {
    auto file = BuildBases([] {
        std::string d;
        for (int i = 0; i < 50; ++i) d += "sig Name" + std::to_string(i) + " 000102030405060708090A0B\n";
        return d;
    }());
    ASSERT_GT(file.size(), 500u);
    MemoryIoObject object(file.data(), static_cast<DWORD>(file.size()));
    EXPECT_TRUE(CheckBasesChecksum(&object));
}

TEST(BasesInfo, TakesTheHeaderFields) {
    BasesHeader header{};
    header.month = 0;
    header.day = 15;
    header.year = 7;
    // The count is stored low byte first: 0xE8 + 0x03 * 256 = 232 + 768 = 1000. The month counts
    // from 0 and the year from 2005, so 7 gives 2012.
    header.records[0] = 0xE8;  // 1000
    header.records[1] = 0x03;
    BasesInfo info{};
    info.reserved[1] = 5;
    FillBasesInfo(header, &info);
    EXPECT_EQ(info.records, 1000);
    EXPECT_EQ(info.year, 2012);
    EXPECT_EQ(info.month, 1);
    EXPECT_EQ(info.day, 15);
    EXPECT_EQ(info.reserved[0] | info.reserved[1] | info.reserved[2], 0);

    // The values are signed, as the SDK reads them.
    header.records[0] = 0xFF;
    header.records[1] = 0xFF;
    // As a signed byte 0xFF is -1, and 2005 - 1 = 2004.
    header.year = 0xFF;
    FillBasesInfo(header, &info);
    EXPECT_EQ(info.records, -1);
    EXPECT_EQ(info.year, 2004);
}

TEST(BasesInfo, FromABuiltFile) {
    auto file = BuildBases("date 2026-12-18\nsig A 01\nsig B 02\n");
    BasesHeader header;
    std::memcpy(&header, file.data(), sizeof(header));
    BasesInfo info{};
    FillBasesInfo(header, &info);
    EXPECT_EQ(info.records, 2);
    EXPECT_EQ(info.year, 2026);
    EXPECT_EQ(info.month, 12);
    EXPECT_EQ(info.day, 18);
}

TEST(CompareSignatures, UnsignedBytesThenLength) {
    const std::uint8_t a[] = {0x01, 0x80};
    const std::uint8_t b[] = {0x01, 0x7F};
    EXPECT_GT(CompareSignatures(a, 2, b, 2), 0) << "0x80 is above 0x7F";
    EXPECT_LT(CompareSignatures(a, 1, a, 2), 0) << "a prefix is smaller";
    EXPECT_EQ(CompareSignatures(a, 2, a, 2), 0);
    EXPECT_LT(CompareSignatures(nullptr, 0, a, 1), 0) << "the empty signature is smallest";
    EXPECT_EQ(CompareSignatures(nullptr, 0, nullptr, 0), 0);
}

}  // namespace
