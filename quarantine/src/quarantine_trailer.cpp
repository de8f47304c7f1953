/*
 * Converts between the trailer's fields and its bytes, in memory only. BuildTrailer appends the
 * fields from front to back, while ParseTrailer has to start at the tag and work backwards,
 * because each text's length byte stands behind the text. The layout in the two functions must
 * change together.
 */
#include "quarantine_trailer.h"

#include "zep/winerror.h"

namespace zep::quarantine {

namespace {

// The low byte goes first whatever the machine's byte order: 0x0041 is stored as 41 00.
void PutText(std::vector<BYTE>& bytes, const WCHAR* text, DWORD chars) {
    for (DWORD i = 0; i < chars; ++i) {
        bytes.push_back(static_cast<BYTE>(text[i] & 0xFF));
        bytes.push_back(static_cast<BYTE>(text[i] >> 8));
    }
}

// Reads chars UTF-16LE characters at tail[offset] into a terminated buffer.
void GetText(const BYTE* tail, std::size_t offset, DWORD chars, WCHAR* text) {
    for (DWORD i = 0; i < chars; ++i) {
        const BYTE* p = tail + offset + 2 * i;
        text[i] = static_cast<WCHAR>(p[0] | (p[1] << 8));
    }
    text[chars] = 0;
}

}  // namespace

// Info "Bad" and path "\a.exe" give 2 * (3 + 6) + 9 = 27 bytes: info at 0, its length at 6, the
// path at 7, its length at 19, the size at 20 and the tag at 24.
std::vector<BYTE> BuildTrailer(const WCHAR* info, DWORD infoChars, const WCHAR* sourcePath,
                               DWORD pathChars, DWORD contentSize) {
    std::vector<BYTE> bytes;
    if (infoChars > TRAILER_MAX_TEXT_CHARS || pathChars > TRAILER_MAX_TEXT_CHARS) return bytes;
    bytes.reserve(2 * (infoChars + pathChars) + TRAILER_FIXED_BYTES);
    PutText(bytes, info, infoChars);
    bytes.push_back(static_cast<BYTE>(infoChars));
    PutText(bytes, sourcePath, pathChars);
    bytes.push_back(static_cast<BYTE>(pathChars));
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<BYTE>(contentSize >> shift));
    bytes.insert(bytes.end(), TRAILER_TAG, TRAILER_TAG + 3);
    return bytes;
}

// Each length is checked against the tail before anything located by it is read, and out is
// written only after the last check, so a failed parse leaves it unchanged.
int ParseTrailer(const BYTE* tail, std::size_t tailLength, std::uint64_t fileSize,
                 QuarantineTrailer* out) {
    // Offsets below count back from the end of the file, which is the end of the tail.
    auto at = [&](std::size_t fromEnd) { return tail + (tailLength - fromEnd); };
    if (tailLength > fileSize || tailLength < 3) return static_cast<int>(ERROR_FILE_CORRUPT);
    if (at(3)[0] != TRAILER_TAG[0] || at(3)[1] != TRAILER_TAG[1] || at(3)[2] != TRAILER_TAG[2])
        return static_cast<int>(ERROR_FILE_CORRUPT);
    if (tailLength < 8) return static_cast<int>(ERROR_FILE_CORRUPT);

    const BYTE* size = at(7);
    const DWORD contentSize = static_cast<DWORD>(size[0]) | (static_cast<DWORD>(size[1]) << 8) |
                              (static_cast<DWORD>(size[2]) << 16) |
                              (static_cast<DWORD>(size[3]) << 24);
    const DWORD pathChars = *at(8);
    // The path ends 8 bytes before the end, its length byte I one byte before the path.
    const std::size_t pathEnd = 8 + 2 * static_cast<std::size_t>(pathChars);
    if (tailLength < pathEnd + 1) return static_cast<int>(ERROR_FILE_CORRUPT);
    const DWORD infoChars = *at(pathEnd + 1);
    const std::size_t trailerBytes =
        2 * (static_cast<std::size_t>(infoChars) + pathChars) + TRAILER_FIXED_BYTES;
    // Passing this keeps trailerBytes within the tail and so within the file, which is what stops
    // the reader's ContentBytes from wrapping below 0.
    if (tailLength < trailerBytes) return static_cast<int>(ERROR_FILE_CORRUPT);

    if (out != nullptr) {
        // One-byte lengths cannot exceed 255, so the terminator fits the 256-character buffers.
        GetText(tail, tailLength - pathEnd, pathChars, out->sourcePath);
        GetText(tail, tailLength - trailerBytes, infoChars, out->info);
        out->infoChars = infoChars;
        out->pathChars = pathChars;
        out->contentSize = contentSize;
        out->trailerBytes = static_cast<DWORD>(trailerBytes);
    }
    return 0;
}

}  // namespace zep::quarantine
