/*
 * Holds a terminated path in one block that grows when needed and is cut in place when shortened.
 */
#include "path_buffer.h"

#include <algorithm>
#include <new>

namespace zepe {

namespace {
constexpr std::size_t kGrowth = 1024;
}

bool PathBuffer::Resize(std::size_t length) {
    // Equality also grows, since the terminator needs a place: with capacity 1024, length 1023
    // fits and length 1024 moves to 2048.
    if (capacity_ <= length) {
        const std::size_t capacity = length + kGrowth;
        std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[capacity]);
        if (!text) return false;
        if (text_) std::copy(text_.get(), text_.get() + std::min(length_, length), text.get());
        text_ = std::move(text);
        capacity_ = capacity;
    }
    length_ = length;
    text_[length_] = 0;
    return true;
}

// The text must not point into this buffer, because Resize may free the old block.
bool PathBuffer::Append(std::u16string_view text) {
    const std::size_t start = length_;
    if (!Resize(start + text.size())) return false;
    std::copy(text.begin(), text.end(), text_.get() + start);
    text_[length_] = 0;
    return true;
}

void PathBuffer::Free() {
    text_.reset();
    capacity_ = 0;
    length_ = 0;
}

}  // namespace zepe
