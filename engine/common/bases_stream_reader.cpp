/*
 * Hands out the tag stream byte by byte from a buffer refilled from the file. The scrambler state
 * runs on across refills, so bytes must be taken strictly in order.
 */
#include <algorithm>

#include "zep/engine/bases_file.h"
#include "zep/engine/scrambler.h"

CBasesStreamReader::CBasesStreamReader(IoObject* file, DWORD limit) : file_(file), limit_(limit) {}

int CBasesStreamReader::Next(std::uint8_t* byte) {
    if (position_ >= limit_) return ZEP_RC_END_OF_OBJECT;
    // The buffer length starts at 0, so the first call always reads the file.
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
        const DWORD want = std::min<DWORD>(sizeof(buffer_), limit_ - position_);
        DWORD count = 0;
        const int rc = file_->ReadAt(position_, buffer_, want, &count);
        if (rc != ZEP_RC_OK) return rc;
        if (count == 0) return ZEP_RC_END_OF_OBJECT;
        bufferStart_ = position_;
        bufferLength_ = count;
    }
    *byte = ScrambleStep(buffer_[position_ - bufferStart_], state_);
    ++position_;
    return ZEP_RC_OK;
}
