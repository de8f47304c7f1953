// CWindowPresence: whether any record of a group can be tried at the first start of a block,
// that is whether one fits the block and its offset window admits the block. Only the debug
// trace asks it, once per block, so it must not cost a walk of the group.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "block_window.h"
#include "zep/engine/bases_file.h"

class CWindowPresence {
public:
    // Throws std::bad_alloc.
    explicit CWindowPresence(const std::vector<SignatureRecord>& records);

    bool AnyAdmitted(int blockLength, const CBlockWindow& window) const;

private:
    // Per signature length: the minimum offsets in ascending order, and for each the largest
    // maximum offset among the records up to it.
    struct Bucket {
        std::vector<std::uint16_t> minOffsets;
        std::vector<std::uint16_t> largestMaxOffset;
    };
    std::array<Bucket, BASES_MAX_SIGNATURE + 1> buckets_;
};
