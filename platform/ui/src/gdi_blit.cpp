// Copies between DCs and icons drawn by their alpha.
#include <vector>

#include "gdi_raster.h"
#include "zep/display.h"
#include "zep/winerror.h"

using namespace zep::gdi;

namespace {

// Copies pixels between DCs and draws icons, writing straight into the target's view. BitBlt and
// StretchBlt both go through Stretch, which looks up the target, looks up a source only for
// operations that read one, clips the target rectangle, gathers the source pixels in a buffer and
// then combines them through Apply. DrawIconEx takes its own path: it reads an image's ARGB pixels
// by handle, scales them with the same proportional mapping and blends by alpha.
bool NeedsSource(DWORD rop) { return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT; }
// Has to run before Apply, whose default branch treats every other code as WHITENESS.
bool KnownRop(DWORD rop) { return NeedsSource(rop) || rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS; }

// The OR with 0xFF000000 keeps the result opaque: SRCINVERT of 0xFF0000FF and 0xFF00FFFF gives
// 0x0000FF00, stored as 0xFF00FF00.
std::uint32_t Apply(DWORD rop, std::uint32_t dst, std::uint32_t src, std::uint32_t pattern) {
    switch (rop) {
    case SRCCOPY: return src | 0xFF000000u;
    case SRCPAINT: return (dst | src) | 0xFF000000u;
    case SRCAND: return (dst & src) | 0xFF000000u;
    case SRCINVERT: return (dst ^ src) | 0xFF000000u;
    case PATCOPY: return pattern;
    case BLACKNESS: return 0xFF000000u;
    default: return 0xFFFFFFFFu;  // WHITENESS
    }
}

BOOL Stretch(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
             int srcHeight, DWORD rop) {
    auto to = LookupDC(dst);
    if (!to) return FALSE;
    if (!KnownRop(rop) || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<CDeviceContext> from;
    // PATCOPY, BLACKNESS and WHITENESS ignore src, so it may be null for them.
    if (NeedsSource(rop)) {
        from = LookupDC(src);
        if (!from) return FALSE;
        // An empty source cannot fill a target that has pixels; an empty target is let through and
        // ends as a success below.
        if (width > 0 && height > 0 && (srcWidth == 0 || srcHeight == 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // The clipped area is in view coordinates, so the loops subtract the origin again to find a
    // pixel's place in the rectangle.
    RECT area = ClipToView(*to, {x, y, x + width, y + height});
    if (area.right <= area.left || area.bottom <= area.top) return TRUE;
    const std::uint32_t pattern = to->brush.object->Hollow() ? 0 : ToPixel(to->brush.object->Color());

    // The source's pixels for each target pixel, read before anything is written, so that a DC
    // copied onto itself reads what it held.
    const int areaWidth = area.right - area.left;
    std::vector<std::uint32_t> source;
    // Marks the target pixels whose source position lies inside the source's clip; the others keep
    // their old value.
    std::vector<bool> present;
    if (from) {
        source.resize(static_cast<std::size_t>(areaWidth) * (area.bottom - area.top));
        present.resize(source.size());
        for (LONG vy = area.top; vy < area.bottom; ++vy) {
            // Measured from the unclipped top, so clipping cuts the picture without shifting it.
            long dy = vy - to->origin.y - y;
            int sy = srcY + static_cast<int>(dy * srcHeight / height) + from->origin.y;
            for (LONG vx = area.left; vx < area.right; ++vx) {
                long dx = vx - to->origin.x - x;
                // Takes one source pixel without averaging: 8 source columns drawn 4 wide read
                // columns 0, 2, 4 and 6.
                int sx = srcX + static_cast<int>(dx * srcWidth / width) + from->origin.x;
                std::size_t i = static_cast<std::size_t>(vy - area.top) * areaWidth + (vx - area.left);
                if (sx >= from->clip.left && sx < from->clip.right && sy >= from->clip.top && sy < from->clip.bottom) {
                    source[i] = from->view.At(sx, sy);
                    present[i] = true;
                }
            }
        }
    }
    for (LONG vy = area.top; vy < area.bottom; ++vy)
        for (LONG vx = area.left; vx < area.right; ++vx) {
            std::size_t i = static_cast<std::size_t>(vy - area.top) * areaWidth + (vx - area.left);
            if (from && !present[i]) continue;
            // A hollow brush paints nothing, yet the call still succeeds.
            if (rop == PATCOPY && to->brush.object->Hollow()) continue;
            std::uint32_t& pixel = to->view.At(vx, vy);
            // Without a source the buffer is empty and must not be indexed, so 0 stands in.
            pixel = Apply(rop, pixel, from ? source[i] : 0, pattern);
        }
    return TRUE;
}

}  // namespace

// With equal sizes the scaling cancels out, dx * width / width being dx.
extern "C" BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return Stretch(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

extern "C" BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                           int srcWidth, int srcHeight, DWORD rop) {
    return Stretch(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

extern "C" BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH brush,
                           UINT flags) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    auto image = zep::LookupHandleAs<CImageObject>(icon, zep::HandleKind::Icon);
    if (!image) return FALSE;
    // DI_NORMAL is DI_IMAGE and DI_MASK together, so this refuses flags holding neither, as well
    // as animation steps and background brushes.
    if (step != 0 || brush || !(flags & DI_NORMAL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A size of 0 means the system icon size with DI_DEFAULTSIZE, otherwise the image's own size.
    if (width == 0) width = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : static_cast<int>(image->Width());
    if (height == 0)
        height = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : static_cast<int>(image->Height());
    if (width < 0 || height < 0 || image->Width() == 0 || image->Height() == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT area = ClipToView(*context, {x, y, x + width, y + height});
    const auto& pixels = image->Pixels();
    for (LONG vy = area.top; vy < area.bottom; ++vy) {
        // A 32-row image drawn 16 high reads row 10 for target row 5.
        std::size_t sy = static_cast<std::size_t>(vy - context->origin.y - y) * image->Height() / height;
        for (LONG vx = area.left; vx < area.right; ++vx) {
            std::size_t sx = static_cast<std::size_t>(vx - context->origin.x - x) * image->Width() / width;
            std::uint32_t argb = pixels[sy * image->Width() + sx];
            unsigned alpha = argb >> 24;
            std::uint32_t& pixel = context->view.At(vx, vy);
            // Both bits are tested first, since DI_NORMAL also contains DI_IMAGE; the image alone
            // ignores alpha and is written opaque.
            if ((flags & DI_NORMAL) == DI_NORMAL) pixel = Blend(pixel, argb & 0xFFFFFFu, alpha);
            else if (flags & DI_IMAGE) pixel = argb | 0xFF000000u;
            else if (alpha >= 128) pixel = 0xFF000000u;  // the mask alone: black where the icon is
        }
    }
    return TRUE;
}

extern "C" BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}
