/*
 * Shows a range of a parent object as an object of its own. The range is clipped to the parent
 * when the window is made or resized, and reads and writes are then shifted by the start and
 * passed on to the parent.
 */
#include "zep/engine/io_object.h"

#include <algorithm>
#include <cstdint>

namespace {

// Reads this short that start within the first bytes go to the parent unshifted, so that a
// member read in place is typed by its container's first bytes.
constexpr std::uint64_t kParentTypeBytes = 16;
// Keeping the end within 32 bits means that start plus offset cannot wrap for an offset inside the
// window.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;

}  // namespace

WindowIoObject::WindowIoObject(IoObject* parent, DWORD start, DWORD length)
    : parent_(parent), start_(start), length_(0) {
    length_ = ClipToParent(length);
}

// A window at 100 of length 50 in a parent of 120 bytes gets length 20; a start at or past the
// parent's end gives 0. When the parent cannot tell its size, only the 32-bit cap applies.
DWORD WindowIoObject::ClipToParent(DWORD length) const {
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start_} + length, kMaxOffset);
    DWORD parentSize = 0;
    if (parent_ != nullptr && parent_->GetSize(&parentSize) == ZEP_RC_OK)
        end = std::min<std::uint64_t>(end, parentSize);
    return end > start_ ? static_cast<DWORD>(end - start_) : 0;
}

int WindowIoObject::ReadAt(DWORD offset, void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (parent_ == nullptr) return ZEP_RC_BAD_ARGUMENT;
    if (offset >= length_) return ZEP_RC_END_OF_OBJECT;
    // In a window that starts at 100, 4 bytes at offset 0 come from the parent's offset 0, but 32
    // bytes at offset 0 come from 100. Writes have no such case and are always shifted.
    if (std::uint64_t{offset} + length <= kParentTypeBytes)
        return parent_->ReadAt(offset, buffer, length, count);
    const DWORD allowed = std::min(length, length_ - offset);
    return parent_->ReadAt(start_ + offset, buffer, allowed, count);
}

int WindowIoObject::WriteAt(DWORD offset, const void* buffer, DWORD length, DWORD* count) {
    if (count != nullptr) *count = 0;
    if (parent_ == nullptr) return ZEP_RC_BAD_ARGUMENT;
    if (offset >= length_) return ZEP_RC_END_OF_OBJECT;
    const DWORD allowed = std::min(length, length_ - offset);
    return parent_->WriteAt(start_ + offset, buffer, allowed, count);
}

int WindowIoObject::GetSize(DWORD* size) {
    if (size == nullptr) return ZEP_RC_BAD_ARGUMENT;
    *size = length_;
    return ZEP_RC_OK;
}

// Moves only the window's end and leaves the parent's size alone. A size beyond the parent is
// clipped and still reported as success, so GetSize tells what was really set.
int WindowIoObject::SetSize(DWORD size) {
    length_ = ClipToParent(size);
    return ZEP_RC_OK;
}
