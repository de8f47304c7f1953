// Pixels, fills, rectangles, lines and gradients.
#include <cstdlib>

#include "gdi_raster.h"
#include "zep/winerror.h"

using namespace zep::gdi;

namespace {

// A pen's dot at a point of a line: a square of the pen's width centred on it.
void PenDot(const CDeviceContext& dc, int x, int y, std::uint32_t pixel, int width) {
    // Widths of 1 and below all draw a single pixel.
    if (width <= 1) {
        PutPixel(dc, x, y, pixel);
        return;
    }
    // An even width reaches one pixel further left and up: width 4 covers x - 2 to x + 1, width 3
    // covers x - 1 to x + 1.
    int half = width / 2;
    FillPixels(dc, {x - half, y - half, x - half + width, y - half + width}, pixel);
}

// Bresenham from (x0, y0) up to but not including (x1, y1).
void Line(const CDeviceContext& dc, int x0, int y0, int x1, int y1) {
    const CPen& pen = *dc.pen.object;
    if (pen.Style() == PS_NULL) return;
    std::uint32_t pixel = ToPixel(pen.Color());
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    // dy is kept negative so that one error term serves both axes and all directions. From (0, 0)
    // to (4, 2), dx is 4, dy is -2 and err starts at 2; the points drawn are (0, 0), (1, 1), (2,
    // 1) and (3, 2).
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // Equal end points draw nothing. The step count starts at 0 in each call, so the dash pattern
    // restarts with every line.
    for (int step = 0; x0 != x1 || y0 != y1; ++step) {
        // A dashed pen: 18 pixels on, 6 off.
        if (pen.Style() != PS_DASH || step % 24 < 18) PenDot(dc, x0, y0, pixel, pen.Width());
        // Taken once, before err changes, because both tests must see the same value; when both
        // pass the step is diagonal.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

extern "C" COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto context = LookupDC(dc);
    if (!context) return CLR_INVALID;
    PutPixel(*context, x, y, ToPixel(color));
    // Gives back the requested colour without its high byte; the pixel is not read again.
    return color & 0xFFFFFF;
}

extern "C" COLORREF GetPixel(HDC dc, int x, int y) {
    auto context = LookupDC(dc);
    if (!context) return CLR_INVALID;
    // The clip is in view coordinates, so the origin is added before the test.
    x += context->origin.x;
    y += context->origin.y;
    if (x < context->clip.left || x >= context->clip.right || y < context->clip.top || y >= context->clip.bottom)
        return CLR_INVALID;
    return FromPixel(context->view.At(x, y));
}

extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto context = LookupDC(dc);
    if (!context) return 0;
    // Goes through LookupBrush, so a system colour index plus one works in place of a brush
    // handle.
    auto fill = LookupBrush(brush);
    if (!fill || !rect) {
        SetLastError(rect ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!fill->Hollow()) FillPixels(*context, *rect, ToPixel(fill->Color()));
    return 1;
}

extern "C" BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    // Corners may come in any order; the border and interior sums below need left <= right and top
    // <= bottom.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const CPen& pen = *context->pen.object;
    // A null pen has no border, so the interior then covers the whole rectangle.
    int border = pen.Style() == PS_NULL ? 0 : pen.Width();
    if (!context->brush.object->Hollow())
        FillPixels(*context, {left + border, top + border, right - border, bottom - border},
                   ToPixel(context->brush.object->Color()));
    if (border == 0) return TRUE;
    std::uint32_t pixel = ToPixel(pen.Color());
    // Line leaves out its end point and the next side starts there, so each corner is begun by one
    // side. The right and bottom edges are exclusive, hence the - 1.
    if (pen.Style() == PS_DASH) {
        Line(*context, left, top, right - 1, top);
        Line(*context, right - 1, top, right - 1, bottom - 1);
        Line(*context, right - 1, bottom - 1, left, bottom - 1);
        Line(*context, left, bottom - 1, left, top);
        return TRUE;
    }
    // The four bands lie inside the rectangle and overlap at the corners, which is harmless
    // because they write the same pixel value.
    FillPixels(*context, {left, top, right, top + border}, pixel);
    FillPixels(*context, {left, bottom - border, right, bottom}, pixel);
    FillPixels(*context, {left, top, left + border, bottom}, pixel);
    FillPixels(*context, {right - border, top, right, bottom}, pixel);
    return TRUE;
}

extern "C" BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    // Saved before the position is overwritten. It is kept without the origin, as the caller gave
    // it.
    if (previous) *previous = context->position;
    context->position = {x, y};
    return TRUE;
}

extern "C" BOOL LineTo(HDC dc, int x, int y) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    Line(*context, context->position.x, context->position.y, x, y);
    // The end point is not drawn but becomes the new position, so a following LineTo starts by
    // drawing it.
    context->position = {x, y};
    return TRUE;
}

extern "C" BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Neither reads nor moves the current position, unlike LineTo; the last point stays undrawn.
    for (int i = 1; i < count; ++i) Line(*context, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    return TRUE;
}

extern "C" BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, LPVOID mesh, ULONG meshCount,
                             ULONG mode) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    if (!vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        // Mesh entries are indices into vertices, so both are checked before either vertex is
        // read.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Copies, so that ordering the coordinates leaves the caller's vertices alone.
        TRIVERTEX a = vertices[rects[i].UpperLeft], b = vertices[rects[i].LowerRight];
        if (a.x > b.x) std::swap(a.x, b.x);
        if (a.y > b.y) std::swap(a.y, b.y);
        bool vertical = mode == GRADIENT_FILL_RECT_V;
        LONG from = vertical ? a.y : a.x, to = vertical ? b.y : b.x;
        LONG span = to - from;
        // Paints bands one pixel thick across the gradient's direction; an empty span paints none.
        for (LONG k = from; k < to; ++k) {
            // Each channel from the first vertex's value to the second's, in 8 bits.
            auto mix = [&](COLOR16 p, COLOR16 q) {
                // Channels are 16 bits wide and the shift keeps the high byte. From 0 to 0xFF00
                // over 4 pixels the bytes are 0, 63, 127 and 191; the second vertex's value is not
                // reached, as k stops before to.
                long value = p + (static_cast<long>(q) - p) * (k - from) / (span > 0 ? span : 1);
                return static_cast<BYTE>(value >> 8);
            };
            std::uint32_t pixel = ToPixel(RGB(mix(a.Red, b.Red), mix(a.Green, b.Green), mix(a.Blue, b.Blue)));
            RECT band = vertical ? RECT{a.x, k, b.x, k + 1} : RECT{k, a.y, k + 1, b.y};
            FillPixels(*context, band, pixel);
        }
    }
    return TRUE;
}
