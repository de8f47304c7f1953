/*
 * Folds a block into 32 bits, taking an earlier result as the seed so that separate pieces can be
 * chained.
 */
#include "cab_checksum.h"

#include "container_bytes.h"

std::uint32_t CabChecksum(const BYTE* data, DWORD length, std::uint32_t seed) {
    std::uint32_t sum = seed;
    DWORD i = 0;
    for (; i + 4 <= length; i += 4) sum ^= Le32(data + i);
    std::uint32_t rest = 0;
    switch (length - i) {
        // Bytes 01 02 03 give 0x010203, whereas whole words are read lowest byte first.
        case 3: rest = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2]; break;
        case 2: rest = (std::uint32_t{data[i]} << 8) | data[i + 1]; break;
        case 1: rest = data[i]; break;
        default: break;
    }
    return sum ^ rest;
}
