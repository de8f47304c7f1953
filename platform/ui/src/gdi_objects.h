// Internal to the layer: the drawing objects in the handle table and the device context that
// holds them.
#pragma once

#include <cstdint>
#include <memory>

#include "../../modules/src/image_object.h"
#include "gdi_font_face.h"
#include "zep/handle.h"
#include "zep/wingdi.h"

namespace zep::gdi {

using detail::CImageObject;

// Pixels a DC draws on: rows of 0xFFRRGGBB (drawing leaves every pixel opaque).
struct PixelView {
    std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::uint32_t& At(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
};

class CGdiObject : public CKernelObject {
public:
    explicit CGdiObject(bool stock) : stock_(stock) {}
    bool Stock() const { return stock_; }

private:
    bool stock_;
};

class CPen : public CGdiObject {
public:
    CPen(int style, int width, COLORREF color, bool stock = false)
        : CGdiObject(stock), style_(style), width_(width < 1 ? 1 : width), color_(color) {}
    HandleKind Kind() const override { return HandleKind::Pen; }
    int Style() const { return style_; }
    int Width() const { return width_; }
    COLORREF Color() const { return color_; }

private:
    int style_;
    int width_;
    COLORREF color_;
};

class CBrush : public CGdiObject {
public:
    CBrush(COLORREF color, bool hollow, bool stock = false) : CGdiObject(stock), color_(color), hollow_(hollow) {}
    HandleKind Kind() const override { return HandleKind::Brush; }
    COLORREF Color() const { return color_; }
    bool Hollow() const { return hollow_; }

private:
    COLORREF color_;
    bool hollow_;
};

class CFont : public CGdiObject {
public:
    CFont(const LOGFONTW& logFont, std::shared_ptr<CFontFace> face, bool stock = false)
        : CGdiObject(stock), logFont_(logFont), face_(std::move(face)) {}
    HandleKind Kind() const override { return HandleKind::Font; }
    const LOGFONTW& LogFont() const { return logFont_; }
    CFontFace& Face() const { return *face_; }

private:
    LOGFONTW logFont_;
    std::shared_ptr<CFontFace> face_;
};

// What is selected, by handle (for SelectObject's answer) and by object (so that a deleted
// handle's object stays usable here).
template <class T>
struct Selected {
    HGDIOBJ handle = nullptr;
    std::shared_ptr<T> object;
};

class CDeviceContext : public CKernelObject {
public:
    CDeviceContext() = default;
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;
    // Frees its bitmap for another DC, however the DC went.
    ~CDeviceContext() override;
    HandleKind Kind() const override { return HandleKind::DeviceContext; }

    // The pixels drawn on, where (0, 0) of the DC's coordinates lies on them, and the rectangle
    // of them (in their own coordinates) that drawing may touch.
    PixelView view;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};
    std::shared_ptr<void> keepAlive;  // owner of view's pixels
    bool memory = true;

    Selected<CImageObject> bitmap;
    Selected<CPen> pen;
    Selected<CBrush> brush;
    Selected<CFont> font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT position{0, 0};

    // Points view at the selected bitmap.
    void UseBitmap(Selected<CImageObject> selected);
};

std::shared_ptr<CDeviceContext> LookupDC(HDC dc);
// Selects the stock pen, brush and system font; false (the error set) when the font is missing.
bool SelectDefaults(CDeviceContext& dc);
// The stock objects by their GetStockObject number (made on first use).
HGDIOBJ StockObject(int object);
template <class T>
Selected<T> SelectedStock(int object, HandleKind kind) {
    HGDIOBJ handle = StockObject(object);
    return {handle, LookupHandleAs<T>(handle, kind)};
}
// A system colour as 0x00BBGGRR; CLR_INVALID for an unknown index.
COLORREF SystemColor(int index);
// A brush handle or a system colour index + 1; nullptr (ERROR_INVALID_HANDLE) for anything else.
std::shared_ptr<CBrush> LookupBrush(HBRUSH brush);

// 0xFFRRGGBB in the pixels from a COLORREF (0x00BBGGRR), and back.
inline std::uint32_t ToPixel(COLORREF c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}
inline COLORREF FromPixel(std::uint32_t p) {
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

}  // namespace zep::gdi
