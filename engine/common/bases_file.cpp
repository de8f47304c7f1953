/*
 * Measures, verifies and describes a signature bases file without decoding its tag stream.
 * GetBasesDataSize decides where the data ends, and CheckBasesChecksum depends on that answer to
 * find both the bytes to sum and the byte to compare with. CompareSignatures supplies the order in
 * which the loader sorts each group.
 */
#include "zep/engine/bases_file.h"

#include <algorithm>
#include <cstring>

int CompareSignatures(const std::uint8_t* a, DWORD aLength, const std::uint8_t* b, DWORD bLength) {
    const DWORD common = std::min(aLength, bLength);
    // An empty signature may come with a null pointer, which memcmp must not be given even for 0
    // bytes.
    if (common != 0) {
        const int order = std::memcmp(a, b, common);
        if (order != 0) return order;
    }
    // A prefix sorts first: 4D 5A against 4D 5A 90 agrees over 2 bytes, then gives -1 by length.
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

int GetBasesDataSize(IoObject* file, DWORD* size) {
    if (file == nullptr || size == nullptr) return ZEP_RC_BAD_ARGUMENT;
    DWORD fileSize = 0;
    int rc = file->GetSize(&fileSize);
    if (rc != ZEP_RC_OK) return rc;
    if (fileSize < 2) return ZEP_RC_END_OF_OBJECT;
    std::uint8_t last[2] = {};
    DWORD count = 0;
    rc = file->ReadAt(fileSize - 2, last, 2, &count);
    if (rc != ZEP_RC_OK) return rc;
    if (count != 2) return ZEP_RC_END_OF_OBJECT;
    if (last[0] == BASES_TRAILER_MARKER && last[1] == BASES_TRAILER_MARKER) {
        // The smallest marked file accepted has 64 + 33 = 97 bytes; one of 1000 bytes has a data
        // size of 936.
        if (fileSize < BASES_TRAILER_SIZE + BASES_MIN_MARKED_DATA_SIZE) return ZEP_RC_BAD_DATA;
        *size = fileSize - BASES_TRAILER_SIZE;
    } else {
        *size = fileSize;
    }
    return ZEP_RC_OK;
}

bool CheckBasesChecksum(IoObject* file) {
    DWORD dataSize = 0;
    if (GetBasesDataSize(file, &dataSize) != ZEP_RC_OK) return false;
    // Cannot wrap below 0: the data size is at least 2 without a marker and at least 33 with one.
    const DWORD summed = dataSize - 1;
    std::uint8_t piece[100];
    std::uint8_t sum = 0;
    for (DWORD offset = 0; offset < summed;) {
        const DWORD want = std::min<DWORD>(sizeof(piece), summed - offset);
        DWORD count = 0;
        if (file->ReadAt(offset, piece, want, &count) != ZEP_RC_OK || count != want) return false;
        for (DWORD i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + piece[i]);
        offset += count;
    }
    std::uint8_t stored = 0;
    DWORD count = 0;
    if (file->ReadAt(summed, &stored, 1, &count) != ZEP_RC_OK || count != 1) return false;
    return stored == sum;
}

void FillBasesInfo(const BasesHeader& header, BasesInfo* info) {
    if (info == nullptr) return;
    // The count is taken as signed 16 bits, so the bytes FF FF give -1, not 65535.
    const auto records = static_cast<std::int16_t>(header.records[0] | (header.records[1] << 8));
    info->records = records;
    info->year = static_cast<std::int8_t>(header.year) + BASES_BASE_YEAR;
    info->month = static_cast<std::int8_t>(header.month) + 1;
    info->day = static_cast<std::int8_t>(header.day);
    info->reserved[0] = info->reserved[1] = info->reserved[2] = 0;
}
