// Internal to the layer: icons and bitmaps in the handle table, holding their pixels for the
// drawing code.
#pragma once

#include <cstdint>
#include <vector>

#include "zep/handle.h"

namespace zep::detail {

class CImageObject : public CKernelObject {
public:
    CImageObject(HandleKind kind, std::uint32_t width, std::uint32_t height,
                 std::vector<std::uint32_t> argb)
        : kind_(kind), width_(width), height_(height), argb_(std::move(argb)) {}
    HandleKind Kind() const override { return kind_; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    const std::vector<std::uint32_t>& Pixels() const { return argb_; }
    // For the DC the bitmap is selected into; the size never changes, so the data stays put.
    std::uint32_t* MutablePixels() { return argb_.data(); }

private:
    HandleKind kind_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint32_t> argb_;  // 0xAARRGGBB, rows from the top
};

}  // namespace zep::detail
