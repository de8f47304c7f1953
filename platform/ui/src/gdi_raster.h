// Internal to the layer: the pixel work of drawing, in a DC's own coordinates, clipped.
#pragma once

#include <algorithm>

#include "gdi_objects.h"

namespace zep::gdi {

// The part of a rectangle (DC coordinates) that drawing may touch within clip (the view's
// coordinates), in the view's coordinates; empty (right <= left) when none.
inline RECT ClipToView(const CDeviceContext& dc, const RECT& rect, const RECT& clip) {
    RECT r{rect.left + dc.origin.x, rect.top + dc.origin.y, rect.right + dc.origin.x, rect.bottom + dc.origin.y};
    r.left = std::max(r.left, clip.left);
    r.top = std::max(r.top, clip.top);
    r.right = std::min(r.right, clip.right);
    r.bottom = std::min(r.bottom, clip.bottom);
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}
inline RECT ClipToView(const CDeviceContext& dc, const RECT& rect) { return ClipToView(dc, rect, dc.clip); }

inline void FillPixels(const CDeviceContext& dc, const RECT& rect, std::uint32_t pixel, const RECT& clip) {
    RECT r = ClipToView(dc, rect, clip);
    for (LONG y = r.top; y < r.bottom; ++y) std::fill(&dc.view.At(r.left, y), &dc.view.At(r.left, y) + (r.right - r.left), pixel);
}

inline void FillPixels(const CDeviceContext& dc, const RECT& rect, std::uint32_t pixel) {
    FillPixels(dc, rect, pixel, dc.clip);
}

inline void PutPixel(const CDeviceContext& dc, int x, int y, std::uint32_t pixel) {
    x += dc.origin.x;
    y += dc.origin.y;
    if (x >= dc.clip.left && x < dc.clip.right && y >= dc.clip.top && y < dc.clip.bottom) dc.view.At(x, y) = pixel;
}

// Mixes colour over the pixel by alpha (0..255).
inline std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned alpha) {
    if (alpha >= 255) return over | 0xFF000000u;
    if (alpha == 0) return under;
    auto channel = [&](int shift) {
        unsigned a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        return ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace zep::gdi
