/*
 * Computes a running CRC-32 from a table built at compile time and turns the result into Base64
 * text. A caller passes each block with the previous value and encodes the last one.
 */
#include "digest.h"

#include <openssl/evp.h>

#include <array>

namespace zep::agent {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Example: index 128 is shifted right seven times to 1, and the eighth step gives
        // 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t crc32Update(std::size_t length, const void* data, uint32_t value) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) value = kTable[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    return value;
}

std::string base64Encode(const void* data, std::size_t length) {
    // EVP_EncodeBlock also writes a terminating zero: 4 bytes need 4 * 2 + 1 = 9, and resize cuts
    // back to 8.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  static_cast<const unsigned char*>(data), static_cast<int>(length));
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

std::string encodeDigest(uint32_t value) {
    // Shifts fix the byte order on any host: 0x12345678 becomes 78 56 34 12, then "eFY0Eg==".
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 24)};
    return base64Encode(bytes, sizeof bytes);
}

}  // namespace zep::agent
