/*
 * Reads the 28-byte head of a file-table record as little-endian words and works out the record's
 * length from them. A failed Read leaves the previous record's words and offset in place, so Type,
 * Word and Size describe the new record only after Read gives true.
 */
#include "sis_record_cursor.h"

#include "container_bytes.h"

bool CSisRecordCursor::Read(IoObject& object, DWORD size, std::uint64_t offset) {
    if (offset + SIS_RECORD_HEAD_BYTES > size) return false;
    BYTE head[SIS_RECORD_HEAD_BYTES];
    if (!ReadExactly(object, offset, head, SIS_RECORD_HEAD_BYTES)) return false;
    for (DWORD i = 0; i < SIS_RECORD_HEAD_BYTES / 4; ++i) words_[i] = Le32(head + 4 * i);
    offset_ = offset;
    return true;
}

std::uint64_t CSisRecordCursor::Size(std::uint32_t languages, bool release6) const {
    const std::uint64_t count = words_[1];
    switch (Type()) {
        case SIS_RECORD_SIMPLE_FILE:
        case SIS_RECORD_MULTI_LANGUAGE_FILE: {
            // For 3 languages a multi-language record takes 28 + 12 * 3 + 8 = 72 bytes in release
            // 6, otherwise 28 + 8 * 3 = 52.
            const std::uint64_t copies = Copies(languages);
            // Lengths and offsets per copy; a release 6 package adds the uncompressed lengths
            // and the MIME type's length and offset.
            return release6 ? SIS_RECORD_HEAD_BYTES + 12 * copies + 8 : SIS_RECORD_HEAD_BYTES + 8 * copies;
        }
        case SIS_RECORD_OPTIONS: return (count * languages + 3) * 8;
        case SIS_RECORD_IF:
        case SIS_RECORD_ELSE_IF: return 8 + count;
        case SIS_RECORD_ELSE:
        case SIS_RECORD_END_IF: return 4;
        default: return 0;
    }
}
