// Image lists: images of one size, kept as 32-bit pixels with their alpha, drawn blended.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "commctrl_common.h"
#include "gdi_raster.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

// Holds images of one size as ARGB pixels behind a handle and implements the ImageList calls on
// them. Lookup turns a handle into a shared_ptr, which keeps the list alive for the rest of a call
// even if its handle is removed meanwhile. Bitmaps enter through AddStrip, which makes each pixel
// either opaque or clear; icons enter through Scaled, which keeps partial alpha. ImageList_Draw
// blends an image into a DC. Once the handle exists, images is used under the mutex, while size
// and flags never change and need no lock.
class CImageList : public CKernelObject {
public:
    CImageList(int cx, int cy, UINT flags) : cx_(cx), cy_(cy), flags_(flags) {}
    HandleKind Kind() const override { return HandleKind::Other; }

    int Width() const { return cx_; }
    int Height() const { return cy_; }
    UINT Flags() const { return flags_; }

    // Under the caller's lock: images are vectors of cx * cy pixels (0xAARRGGBB).
    std::mutex mutex;
    std::vector<std::vector<std::uint32_t>> images;

private:
    int cx_;
    int cy_;
    UINT flags_;
};

// A handle to another kind of object fails the cast and counts as invalid. The last error is set
// here, so callers just return their failure value.
std::shared_ptr<CImageList> Lookup(HIMAGELIST list) {
    auto object = std::dynamic_pointer_cast<CImageList>(LookupHandle(list));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Scales an image to the list's size: each pixel the average of the source pixels it covers
// (weighted by their alpha, so that transparent pixels lend no colour), so that thin lines of a
// larger icon stay visible.
std::vector<std::uint32_t> Scaled(const ImagePixels& source, int cx, int cy) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(cx) * cy);
    for (int y = 0; y < cy; ++y) {
        // The source rows this row covers, at least one even when enlarging. From 32 rows to 16,
        // row 5 covers rows 10 and 11; from 16 to 32, it covers row 2 alone.
        std::size_t y0 = static_cast<std::size_t>(y) * source.height / cy;
        std::size_t y1 = std::max(y0 + 1, static_cast<std::size_t>(y + 1) * source.height / cy);
        for (int x = 0; x < cx; ++x) {
            std::size_t x0 = static_cast<std::size_t>(x) * source.width / cx;
            std::size_t x1 = std::max(x0 + 1, static_cast<std::size_t>(x + 1) * source.width / cx);
            std::uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
            for (std::size_t sy = y0; sy < y1; ++sy)
                for (std::size_t sx = x0; sx < x1; ++sx) {
                    std::uint32_t p = source.argb[sy * source.width + sx];
                    std::uint32_t alpha = p >> 24;
                    a += alpha;
                    r += ((p >> 16) & 0xFF) * alpha;
                    g += ((p >> 8) & 0xFF) * alpha;
                    b += (p & 0xFF) * alpha;
                    ++n;
                }
            // Stays fully clear when no covered pixel has alpha, which also avoids dividing by a
            // zero alpha sum.
            std::uint32_t pixel = 0;
            // Alpha is averaged over the pixel count, colour over the alpha sum, each rounded to
            // nearest. One opaque pixel with red 200 beside a clear one gives alpha (255 + 1) / 2
            // = 128 and red (51000 + 127) / 255 = 200: half as dense, but not darker.
            if (a > 0)
                pixel = (static_cast<std::uint32_t>((a + n / 2) / n) << 24) | (static_cast<std::uint32_t>((r + a / 2) / a) << 16) |
                        (static_cast<std::uint32_t>((g + a / 2) / a) << 8) | static_cast<std::uint32_t>((b + a / 2) / a);
            out[static_cast<std::size_t>(y) * cx + x] = pixel;
        }
    }
    return out;
}

// Cuts a strip of images out of a bitmap; opaque where transparent(pixel, x, y) is false.
template <class Transparent>
int AddStrip(HIMAGELIST handle, HBITMAP bitmap, Transparent transparent) {
    auto list = Lookup(handle);
    if (!list) return -1;
    ImagePixels pixels;
    if (!GetImagePixels(bitmap, &pixels)) return -1;
    const int cx = list->Width(), cy = list->Height();
    // The bitmap has to hold at least one whole image, which also keeps the row loop below inside
    // its pixels.
    if (pixels.width < static_cast<std::uint32_t>(cx) || pixels.height < static_cast<std::uint32_t>(cy)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Columns left over are ignored: a bitmap 70 wide cut at 32 gives two images and drops six
    // columns. Rows below the image height are ignored too.
    const int count = static_cast<int>(pixels.width) / cx;
    std::lock_guard lock(list->mutex);
    // Taken under the lock that covers the whole strip, so its images get consecutive indices from
    // here on.
    const int first = static_cast<int>(list->images.size());
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint32_t> image(static_cast<std::size_t>(cx) * cy);
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                int sx = i * cx + x;
                std::uint32_t p = pixels.argb[static_cast<std::size_t>(y) * pixels.width + sx];
                // The bitmap's own alpha byte is overwritten, so only the callback decides what is
                // clear.
                image[static_cast<std::size_t>(y) * cx + x] = transparent(p, sx, y) ? 0u : (p | 0xFF000000u);
            }
        list->images.push_back(std::move(image));
    }
    return first;
}

}  // namespace
}  // namespace zep::ui

using zep::ui::CImageList;
using zep::ui::Lookup;

extern "C" HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    (void)grow;
    if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024 || initial < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_shared<CImageList>(cx, cy, flags);
    // The initial count only reserves room, and no more than 256 entries; the list still starts
    // with no images.
    list->images.reserve(static_cast<std::size_t>(std::min(initial, 256)));
    return static_cast<HIMAGELIST>(zep::InsertHandle(std::move(list)));
}

extern "C" BOOL ImageList_Destroy(HIMAGELIST list) {
    // Checked first so that a handle of another kind is not removed through this call.
    if (!Lookup(list)) return FALSE;
    zep::RemoveHandle(list);
    return TRUE;
}

extern "C" int ImageList_GetImageCount(HIMAGELIST handle) {
    auto list = Lookup(handle);
    if (!list) return 0;
    std::lock_guard lock(list->mutex);
    return static_cast<int>(list->images.size());
}

extern "C" BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    auto list = Lookup(handle);
    if (!list || !cx || !cy) {
        // For a bad handle Lookup has already set the error, which must not be overwritten.
        if (list) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *cx = list->Width();
    *cy = list->Height();
    return TRUE;
}

extern "C" int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    zep::ImagePixels maskPixels;
    // The mask is read before the strip is cut, so a mask that cannot be read leaves the list
    // unchanged.
    if (mask && !zep::GetImagePixels(mask, &maskPixels)) return -1;
    return zep::ui::AddStrip(list, image, [&](std::uint32_t, int x, int y) {
        // Without a mask, or beyond the edges of a smaller one, the image is opaque.
        if (!mask || static_cast<std::uint32_t>(x) >= maskPixels.width || static_cast<std::uint32_t>(y) >= maskPixels.height)
            return false;
        // White in the mask is where the image does not show.
        return (maskPixels.argb[static_cast<std::size_t>(y) * maskPixels.width + x] & 0xFFFFFFu) != 0;
    });
}

extern "C" int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
    // The key is brought into the pixels' own channel order; the top byte is cleared on both
    // sides, so alpha plays no part in the match.
    const std::uint32_t key = zep::gdi::ToPixel(mask) & 0xFFFFFFu;
    // A list made without ILC_MASK has no mask: the key colour shows.
    auto images = Lookup(list);
    const bool masked = images && (images->Flags() & ILC_MASK);
    return zep::ui::AddStrip(list, image, [&](std::uint32_t p, int, int) { return masked && (p & 0xFFFFFFu) == key; });
}

extern "C" int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
    auto list = Lookup(handle);
    if (!list) return -1;
    zep::ImagePixels pixels;
    // Scaled reads at least one source pixel for each pixel it makes, so an icon without area has
    // to stop here.
    if (!zep::GetImagePixels(icon, &pixels) || pixels.width == 0 || pixels.height == 0) return -1;
    auto image = zep::ui::Scaled(pixels, list->Width(), list->Height());
    std::lock_guard lock(list->mutex);
    // An index of -1 appends the icon; any other must name an existing image, which is replaced.
    if (index == -1) {
        list->images.push_back(std::move(image));
        return static_cast<int>(list->images.size()) - 1;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size())) {
        SetLastError(ERROR_INVALID_INDEX);
        return -1;
    }
    list->images[static_cast<std::size_t>(index)] = std::move(image);
    return index;
}

extern "C" BOOL ImageList_Remove(HIMAGELIST handle, int index) {
    auto list = Lookup(handle);
    if (!list) return FALSE;
    std::lock_guard lock(list->mutex);
    // Here -1 empties the whole list, unlike in ImageList_ReplaceIcon, where it appends.
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size())) {
        SetLastError(ERROR_INVALID_INDEX);
        return FALSE;
    }
    // Later images move down by one, so indices a caller kept for them now name their neighbours.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

extern "C" BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT style) {
    auto list = Lookup(handle);
    if (!list) return FALSE;
    auto context = zep::gdi::LookupDC(dc);
    if (!context) return FALSE;
    std::lock_guard lock(list->mutex);
    if (index < 0 || index >= static_cast<int>(list->images.size())) {
        SetLastError(ERROR_INVALID_INDEX);
        return FALSE;
    }
    const auto& image = list->images[static_cast<std::size_t>(index)];
    const int cx = list->Width();
    // Selected images are drawn half in the highlight colour, as the selection they stand in.
    const bool selected = (style & ILD_BLEND50) != 0;
    const std::uint32_t highlight = zep::gdi::ToPixel(GetSysColor(COLOR_HIGHLIGHT)) & 0xFFFFFFu;
    RECT area = zep::gdi::ClipToView(*context, {x, y, x + cx, y + list->Height()});
    for (LONG vy = area.top; vy < area.bottom; ++vy)
        for (LONG vx = area.left; vx < area.right; ++vx) {
            // Undoes the DC's origin and the drawing position to get back to the image's column.
            // With origin 5 and x 10, view column 15 is image column 0; if clipping starts the
            // area at 20, reading starts at column 5.
            std::size_t sx = static_cast<std::size_t>(vx - context->origin.x - x);
            std::size_t sy = static_cast<std::size_t>(vy - context->origin.y - y);
            std::uint32_t argb = image[sy * cx + sx];
            std::uint32_t color = argb & 0xFFFFFFu;
            // Only the colour is tinted; the image's own alpha still sets how strongly the pixel
            // covers what is in the DC.
            if (selected) color = zep::gdi::Blend(color, highlight, 128) & 0xFFFFFFu;
            std::uint32_t& pixel = context->view.At(vx, vy);
            pixel = zep::gdi::Blend(pixel, color, argb >> 24);
        }
    return TRUE;
}
