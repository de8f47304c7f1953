// The limits of one request's walk through nested containers, stated once. Without them a
// container that holds itself, or a small archive that unpacks into a huge tree, would be
// walked without end.
#pragma once

#include <cstdint>

#include "zep/wintypes.h"

// Objects at this depth (the top object is at depth 1) are still matched, but no container
// handler looks into them.
inline constexpr std::int32_t SCAN_MAX_DEPTH = 16;
// What the members of one request may add up to; once spent, no further member is produced and
// every container keeps the result of what was scanned.
inline constexpr std::uint64_t SCAN_EXTRACTION_BUDGET_BYTES = 1024ull * 1024 * 1024;
inline constexpr std::uint32_t SCAN_EXTRACTION_BUDGET_MEMBERS = 100000;

// What is left of one request's extraction budget.
class CScanBudget {
public:
    bool Spent() const { return bytesLeft_ == 0 || membersLeft_ == 0; }
    // Counts one member of size bytes.
    void Charge(DWORD size) {
        bytesLeft_ = size >= bytesLeft_ ? 0 : bytesLeft_ - size;
        if (membersLeft_ > 0) --membersLeft_;
    }

private:
    std::uint64_t bytesLeft_ = SCAN_EXTRACTION_BUDGET_BYTES;
    std::uint32_t membersLeft_ = SCAN_EXTRACTION_BUDGET_MEMBERS;
};
