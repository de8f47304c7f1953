// The limits of one request's walk through nested containers, stated once. Without them a
// container that holds itself, or a small archive that unpacks into a huge tree, would be
// walked without end.
#pragma once

#include <cstdint>

#include "zep/wintypes.h"

// Objects at this depth (the top object is at depth 1) are still matched, but no container
// handler looks into them.
inline constexpr std::int32_t SCAN_MAX_DEPTH = 16;
// What the members of one request may add up to, the last guard: once spent, no further member
// is produced, every container keeps the result of what was scanned, and the container is
// reported as not scanned whole.
inline constexpr std::uint64_t SCAN_EXTRACTION_BUDGET_BYTES = 1024ull * 1024 * 1024;
inline constexpr std::uint32_t SCAN_EXTRACTION_BUDGET_MEMBERS = 100000;

// A member and everything below it may spend at most this share of what its container has left,
// so that a bomb among the members always leaves some of the budget to its later siblings; but
// at least the smaller of what is left and SCAN_MEMBER_SHARE_FLOOR_BYTES.
inline constexpr std::uint64_t SCAN_MEMBER_SHARE_EIGHTHS = 7;
inline constexpr std::uint64_t SCAN_MEMBER_SHARE_FLOOR_BYTES = 1024 * 1024;

// What is left of one request's extraction budget, or of one member's share of it.
class CScanBudget {
public:
    CScanBudget() = default;

    bool Spent() const { return bytesLeft_ == 0 || membersLeft_ == 0; }
    // Counts one member of size bytes.
    void Charge(DWORD size) {
        bytesLeft_ = size >= bytesLeft_ ? 0 : bytesLeft_ - size;
        if (membersLeft_ > 0) --membersLeft_;
    }
    // The most bytes the next member may be extracted to.
    DWORD MemberLimit() const { return bytesLeft_ >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytesLeft_); }

    // What the next member and everything below it may spend.
    CScanBudget ShareForMember() const {
        const std::uint64_t floor = bytesLeft_ < SCAN_MEMBER_SHARE_FLOOR_BYTES ? bytesLeft_ : SCAN_MEMBER_SHARE_FLOOR_BYTES;
        std::uint64_t bytes = bytesLeft_ / 8 * SCAN_MEMBER_SHARE_EIGHTHS;
        if (bytes < floor) bytes = floor;
        std::uint32_t members = static_cast<std::uint32_t>(std::uint64_t{membersLeft_} / 8 * SCAN_MEMBER_SHARE_EIGHTHS);
        if (members == 0) members = membersLeft_;
        return CScanBudget(bytes, members);
    }
    // Counts what a share of this budget spent.
    void Settle(const CScanBudget& share) {
        const std::uint64_t bytes = share.bytesGiven_ - share.bytesLeft_;
        const std::uint32_t members = share.membersGiven_ - share.membersLeft_;
        bytesLeft_ = bytes >= bytesLeft_ ? 0 : bytesLeft_ - bytes;
        membersLeft_ = members >= membersLeft_ ? 0 : membersLeft_ - members;
    }

private:
    CScanBudget(std::uint64_t bytes, std::uint32_t members)
        : bytesGiven_(bytes), bytesLeft_(bytes), membersGiven_(members), membersLeft_(members) {}

    std::uint64_t bytesGiven_ = SCAN_EXTRACTION_BUDGET_BYTES;
    std::uint64_t bytesLeft_ = SCAN_EXTRACTION_BUDGET_BYTES;
    std::uint32_t membersGiven_ = SCAN_EXTRACTION_BUDGET_MEMBERS;
    std::uint32_t membersLeft_ = SCAN_EXTRACTION_BUDGET_MEMBERS;
};
