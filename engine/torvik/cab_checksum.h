// The checksum of a cabinet's data block: the seed XOR every 32-bit little-endian word of the
// data, then the 1 to 3 bytes left over, the first of them highest.
#pragma once

#include <cstdint>

#include "zep/wintypes.h"

std::uint32_t CabChecksum(const BYTE* data, DWORD length, std::uint32_t seed);
