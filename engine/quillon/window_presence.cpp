/*
 * Tells whether a block's window could admit some record of a group, without walking the records.
 * The constructor sorts the offsets by signature length, and AnyAdmitted needs one binary search
 * per length.
 */
#include "window_presence.h"

#include <algorithm>
#include <utility>

CWindowPresence::CWindowPresence(const std::vector<SignatureRecord>& records) {
    // Signature lengths index this array directly, so none may exceed BASES_MAX_SIGNATURE.
    std::array<std::vector<std::pair<std::uint16_t, std::uint16_t>>, BASES_MAX_SIGNATURE + 1> offsets;
    for (const SignatureRecord& record : records)
        offsets[record.signatureLength].emplace_back(record.minOffset, record.maxOffset);
    for (std::size_t length = 0; length < offsets.size(); ++length) {
        auto& pairs = offsets[length];
        std::sort(pairs.begin(), pairs.end());
        Bucket& bucket = buckets_[length];
        bucket.minOffsets.reserve(pairs.size());
        bucket.largestMaxOffset.reserve(pairs.size());
        std::uint16_t largest = 0;
        for (const auto& [minOffset, maxOffset] : pairs) {
            // Offset pairs (0,10), (5,300), (20,50) store the running maxima 10, 300, 300.
            largest = std::max(largest, maxOffset);
            bucket.minOffsets.push_back(minOffset);
            bucket.largestMaxOffset.push_back(largest);
        }
    }
}

bool CWindowPresence::AnyAdmitted(int blockLength, const CBlockWindow& window) const {
    const int longest = std::min(blockLength, static_cast<int>(BASES_MAX_SIGNATURE));
    for (int length = 0; length <= longest; ++length) {
        const Bucket& bucket = buckets_[length];
        // Records whose minimum offset lies before the block's end.
        const auto below = std::lower_bound(bucket.minOffsets.begin(), bucket.minOffsets.end(),
                                            window.End());
        const auto count = below - bucket.minOffsets.begin();
        if (count == 0) continue;
        // Entry count - 1 covers exactly the records found above. With those pairs and an end of
        // 10, count is 2 and 300 is compared.
        if (window.AnyMaxOffset() || bucket.largestMaxOffset[count - 1] > window.Position())
            return true;
    }
    return false;
}
