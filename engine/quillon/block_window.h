// The offset window of one block: which records may match anywhere in a block of length bytes
// read at offset position. The exact start within the block is not tested against it.
#pragma once

#include <cstdint>

#include "zep/engine/bases_file.h"
#include "zep/quillon/isignature_engine.h"

struct CBlockWindow {
    CBlockWindow(int type, int position, int length)
        : position_(position),
          end_(static_cast<std::int64_t>(position) + length),
          anyMaxOffset_(type == MATCH_TYPE_ANY_MAX_OFFSET) {}

    bool Admits(std::uint16_t minOffset, std::uint16_t maxOffset) const {
        if (minOffset >= end_) return false;
        return anyMaxOffset_ || maxOffset > position_;
    }
    bool Admits(const SignatureRecord& record) const {
        return Admits(record.minOffset, record.maxOffset);
    }

    std::int64_t Position() const { return position_; }
    std::int64_t End() const { return end_; }
    bool AnyMaxOffset() const { return anyMaxOffset_; }

private:
    std::int64_t position_;
    std::int64_t end_;
    bool anyMaxOffset_;
};
