// The digests: the agent's CRC-32 (from 0, not inverted) against zlib's, and Base64 vectors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "digest.h"

namespace {

using zep::agent::base64Encode;
using zep::agent::crc32Update;
using zep::agent::encodeDigest;

uint32_t Zlib(const std::string& data, uint32_t value = 0) {
    // The two XORs undo the inversions zlib makes on entry and exit, leaving a plain CRC that
    // starts from value.
    return static_cast<uint32_t>(crc32(value ^ 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size()))) ^ 0xFFFFFFFFu;
}

TEST(DigestTest, Crc32Vectors) {
    struct Case {
        std::string data;
        uint32_t crc;
        const char* text;
    } cases[] = {
        {"abc", 0xCA6598D0u, "0Jhlyg=="},
        {"123456789", 0x2DFD2D88u, "iC39LQ=="},
        {std::string(4, '\0'), 0u, "AAAAAA=="},
        {"", 0u, "AAAAAA=="},
    };
    // Four zero bytes give 0 just like no data, because a CRC starting from 0 is not changed by
    // zeros. The text takes the low byte first: 0xCA6598D0 is encoded as D0 98 65 CA.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(crc32Update(c.data.size(), c.data.data(), 0), c.crc);
        EXPECT_EQ(Zlib(c.data), c.crc);
        EXPECT_EQ(encodeDigest(c.crc), c.text);
    }
    std::string big;
    // The i / 7 term keeps the bytes from repeating every 256.
    for (int i = 0; i < 5000; ++i) big.push_back(static_cast<char>(i * 31 + i / 7));
    EXPECT_EQ(crc32Update(big.size(), big.data(), 0), Zlib(big));
    // One digest over two blocks is the digest over both in a row.
    uint32_t first = crc32Update(1000, big.data(), 0);
    EXPECT_EQ(crc32Update(big.size() - 1000, big.data() + 1000, first), Zlib(big));
    // The same split through zlib, so the reference helper is shown to chain too.
    EXPECT_EQ(Zlib(big.substr(1000), Zlib(big.substr(0, 1000))), Zlib(big));
}

TEST(DigestTest, Base64Vectors) {
    // The lengths cover each padding case: one byte left over gives "==", two give "=", none gives
    // no padding.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(base64Encode(plain, std::char_traits<char>::length(plain)), encoded) << plain;
    // Splits into the six-bit values 62, 63, 62, 63, the last two characters of the alphabet.
    const unsigned char high[3] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64Encode(high, 3), "+/+/");
    EXPECT_EQ(encodeDigest(0xFFFFFFFFu), "/////w==");
    // Fixes the byte order: high byte first would give "BAMCAQ==".
    EXPECT_EQ(encodeDigest(0x04030201u), "AQIDBA==");
}

}  // namespace
