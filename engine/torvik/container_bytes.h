// Bounds-checked reads of a container through its IoObject, and the little-endian fields of its
// records.
#pragma once

#include <cstdint>

#include "zep/engine/io_object.h"

inline std::uint16_t Le16(const BYTE* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Le32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads up to length bytes at offset, taking short reads as they come: the bytes read (0 at or
// beyond the end and on every failure).
DWORD ReadUpTo(IoObject& object, std::uint64_t offset, void* buffer, DWORD length);

// True when all length bytes at offset were read.
inline bool ReadExactly(IoObject& object, std::uint64_t offset, void* buffer, DWORD length) {
    return ReadUpTo(object, offset, buffer, length) == length;
}

// Writes all of length bytes at offset: ZEP_RC_OK, or ZEP_RC_SHORT_WRITE.
int WriteAll(IoObject& object, DWORD offset, const void* buffer, DWORD length);
