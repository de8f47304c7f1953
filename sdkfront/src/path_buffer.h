// PathBuffer: the folder walk's growable path. Its capacity grows to the needed length plus 1024
// characters, so a deep walk reallocates rarely.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "zep/wintypes.h"

namespace zepe {

class PathBuffer {
public:
    // False when memory runs out (the text is kept as it was).
    bool Resize(std::size_t length);
    bool Append(std::u16string_view text);
    void Free();

    const WCHAR* Text() const { return text_ ? text_.get() : u""; }
    std::size_t Length() const { return length_; }

private:
    std::unique_ptr<WCHAR[]> text_;
    std::size_t capacity_ = 0;  // characters, the terminator included
    std::size_t length_ = 0;
};

}  // namespace zepe
