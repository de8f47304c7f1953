// The plain trailer at the end of a .ztq file, read from the end:
//   info text (2I bytes, UTF-16LE) | I (1 byte) | source path (2P bytes) | P (1 byte)
//   | S (4 bytes, little-endian, the quarantined file's size) | "ztq"
// Everything before the trailer is the scrambled content. The trailer is 2(I + P) + 9 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zep/wintypes.h"

namespace zep::quarantine {

inline constexpr DWORD TRAILER_MAX_TEXT_CHARS = 255;  // each length is one byte
inline constexpr DWORD TRAILER_FIXED_BYTES = 9;       // I, P, S and the tag
inline constexpr DWORD TRAILER_MAX_BYTES = 2 * (2 * TRAILER_MAX_TEXT_CHARS) + TRAILER_FIXED_BYTES;
inline constexpr char TRAILER_TAG[3] = {'z', 't', 'q'};

struct QuarantineTrailer {
    WCHAR info[TRAILER_MAX_TEXT_CHARS + 1] = {};        // terminated
    WCHAR sourcePath[TRAILER_MAX_TEXT_CHARS + 1] = {};  // terminated
    DWORD infoChars = 0;
    DWORD pathChars = 0;
    DWORD contentSize = 0;    // S as recorded
    DWORD trailerBytes = 0;   // 2(I + P) + 9
};

// The trailer's bytes for the given texts (each at most 255 characters; longer input is a
// caller's error and gives an empty vector).
std::vector<BYTE> BuildTrailer(const WCHAR* info, DWORD infoChars, const WCHAR* sourcePath,
                               DWORD pathChars, DWORD contentSize);

// Parses the trailer from the last tailLength bytes of a file of fileSize bytes (tailLength is
// min(fileSize, TRAILER_MAX_BYTES) when the caller read the whole tail). 0, or ERROR_FILE_CORRUPT
// (1392, a plain system code) when the tag is missing or a length points before the file's start.
int ParseTrailer(const BYTE* tail, std::size_t tailLength, std::uint64_t fileSize,
                 QuarantineTrailer* out);

}  // namespace zep::quarantine
