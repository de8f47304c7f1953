// The agent's digests: CRC-32 over the reflected table of 0xEDB88320, started from 0 and not
// inverted at the end (so it differs from the common CRC-32), sent as Base64 of its four
// little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zep::agent {

// Continues a digest over one more block: crc32Update(n, data, crc32Update(m, other, 0)).
uint32_t crc32Update(std::size_t length, const void* data, uint32_t value);
// Eight characters of standard Base64 with padding.
std::string encodeDigest(uint32_t value);
std::string base64Encode(const void* data, std::size_t length);

}  // namespace zep::agent
