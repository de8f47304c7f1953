// Drawing objects and memory device contexts: creation, selection, deletion, stock objects and
// system colours.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <set>

#include "gdi_objects.h"
#include "zep/display.h"
#include "zep/winerror.h"

namespace zep::gdi {
namespace {

// Creates pens, brushes, fonts, bitmaps and memory DCs behind handles and swaps them in and out of
// a DC. For each kind a DC keeps both the handle, to give back on the next selection, and a shared
// pointer, to draw with. Stock objects, system colour brushes and the default bitmap are made on
// first use and kept in one structure under a mutex, which also records the bitmaps in use so that
// one serves a single DC at a time. A new DC receives the default bitmap and then the stock pen,
// brush and font before its handle is given out.
constexpr int kMaxBitmapSide = 4096;
// Bounds the colour table, the cached brushes and the small values LookupBrush accepts as brushes.
constexpr int kSystemColorCount = 29;

// The device's colour scheme (white windows, grey buttons, blue highlight), as 0x00BBGGRR.
constexpr COLORREF kSystemColors[kSystemColorCount] = {
    RGB(200, 200, 200), RGB(0, 0, 128),     RGB(0, 0, 128),     RGB(128, 128, 128), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(224, 224, 224), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(192, 192, 192), RGB(0, 0, 0),       RGB(0, 0, 128),     RGB(128, 128, 128),
};

// The mutex guards all the other fields. A null handle means the object has not been made yet, or
// could not be.
struct Stock {
    std::mutex mutex;
    std::array<HGDIOBJ, DEFAULT_GUI_FONT + 1> objects{};
    std::array<HGDIOBJ, kSystemColorCount> colorBrushes{};
    HGDIOBJ defaultBitmap = nullptr;
    // Addresses only, without ownership: the DC's shared pointer keeps the image alive, and the
    // address has to leave the set before that pointer is dropped.
    std::set<const CImageObject*> selectedBitmaps;  // each in one DC at a time
};

// Never destroyed, so a DC destroyed during exit can still lock the mutex.
Stock& Stocks() {
    static auto* stock = new Stock;  // lives until exit
    return *stock;
}

LOGFONTW SystemLogFont() {
    LOGFONTW lf{};
    // Negative, so CFontFace reads it as the em height and not the cell height.
    lf.lfHeight = -ScaleToDisplay(11);
    lf.lfWeight = FW_NORMAL;
    const char16_t face[] = u"System";
    // sizeof counts the terminating zero: 7 units, 14 bytes.
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return lf;
}

// The final true marks an object as stock, which is what makes DeleteObject leave it alone. Null
// comes back for a number not listed or when the font's face cannot be loaded.
std::shared_ptr<CKernelObject> MakeStock(int object) {
    switch (object) {
    case WHITE_BRUSH: return std::make_shared<CBrush>(RGB(255, 255, 255), false, true);
    case LTGRAY_BRUSH: return std::make_shared<CBrush>(RGB(192, 192, 192), false, true);
    case GRAY_BRUSH: return std::make_shared<CBrush>(RGB(128, 128, 128), false, true);
    case DKGRAY_BRUSH: return std::make_shared<CBrush>(RGB(64, 64, 64), false, true);
    case BLACK_BRUSH: return std::make_shared<CBrush>(RGB(0, 0, 0), false, true);
    case NULL_BRUSH: return std::make_shared<CBrush>(0, true, true);
    case WHITE_PEN: return std::make_shared<CPen>(PS_SOLID, 1, RGB(255, 255, 255), true);
    case BLACK_PEN: return std::make_shared<CPen>(PS_SOLID, 1, RGB(0, 0, 0), true);
    case NULL_PEN: return std::make_shared<CPen>(PS_NULL, 1, 0, true);
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        LOGFONTW lf = SystemLogFont();
        auto face = CFontFace::Get(lf.lfHeight, false, false);
        if (!face) return nullptr;
        return std::make_shared<CFont>(lf, std::move(face), true);
    }
    default: return nullptr;
    }
}

// The kind is checked before the cast, since only pens, brushes and fonts are read as CGdiObject
// here. The default bitmap is recognised by its handle in DeleteObject instead.
bool IsStock(const CKernelObject& object) {
    switch (object.Kind()) {
    case HandleKind::Pen:
    case HandleKind::Brush:
    case HandleKind::Font: return static_cast<const CGdiObject&>(object).Stock();
    default: return false;
    }
}

// One black pixel shared by every new DC. Takes the stock mutex itself, so a caller must not
// already hold it.
HGDIOBJ DefaultBitmap() {
    Stock& stock = Stocks();
    std::lock_guard lock(stock.mutex);
    if (!stock.defaultBitmap)
        stock.defaultBitmap = InsertHandle(std::make_shared<CImageObject>(
            HandleKind::Bitmap, 1, 1, std::vector<std::uint32_t>{0xFF000000u}));
    return stock.defaultBitmap;
}

// Puts the new handle and object into the DC together and returns the old handle. The DC's share
// in the old object ends here.
template <class T>
HGDIOBJ Swap(Selected<T>& slot, HGDIOBJ handle, std::shared_ptr<T> object) {
    HGDIOBJ previous = slot.handle;
    slot = {handle, std::move(object)};
    return previous;
}

}  // namespace

// Frees the bitmap for selection into another DC. The members still exist while this body runs, so
// the pointer is valid; for the default bitmap, which is never recorded, the erase does nothing.
CDeviceContext::~CDeviceContext() {
    std::lock_guard lock(Stocks().mutex);
    Stocks().selectedBitmaps.erase(bitmap.object.get());
}

// Bitmap, view, clip and keepAlive have to change together, because the view points into the
// bitmap's pixels. The clip goes back to the whole bitmap.
void CDeviceContext::UseBitmap(Selected<CImageObject> selected) {
    bitmap = std::move(selected);
    view = {bitmap.object->MutablePixels(), static_cast<int>(bitmap.object->Width()),
            static_cast<int>(bitmap.object->Height())};
    clip = {0, 0, view.width, view.height};
    keepAlive = bitmap.object;
}

std::shared_ptr<CDeviceContext> LookupDC(HDC dc) {
    return LookupHandleAs<CDeviceContext>(dc, HandleKind::DeviceContext);
}

// Returns false if one of the three could not be made, for instance when the font file cannot be
// read.
bool SelectDefaults(CDeviceContext& dc) {
    dc.pen = SelectedStock<CPen>(BLACK_PEN, HandleKind::Pen);
    dc.brush = SelectedStock<CBrush>(WHITE_BRUSH, HandleKind::Brush);
    dc.font = SelectedStock<CFont>(SYSTEM_FONT, HandleKind::Font);
    return dc.pen.object && dc.brush.object && dc.font.object;
}

HGDIOBJ StockObject(int object) {
    if (object < 0 || object > DEFAULT_GUI_FONT) return nullptr;
    Stock& stock = Stocks();
    std::lock_guard lock(stock.mutex);
    HGDIOBJ& slot = stock.objects[static_cast<std::size_t>(object)];
    if (!slot) {
        auto made = MakeStock(object);
        // When nothing could be made the slot stays null, so the next request tries again.
        if (made) slot = InsertHandle(std::move(made));
    }
    return slot;
}

COLORREF SystemColor(int index) {
    // The flag is optional: an index with or without it names the same colour.
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index >= kSystemColorCount) return CLR_INVALID;
    return kSystemColors[index];
}

// A brush value from 1 to 29 is a system colour index plus one, not a handle. The value 6 reads
// entry 5, which is white. Such a brush is made afresh for each call and lives only as long as the
// returned pointer.
std::shared_ptr<CBrush> LookupBrush(HBRUSH brush) {
    auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= kSystemColorCount)
        return std::make_shared<CBrush>(kSystemColors[value - 1], false, true);
    return LookupHandleAs<CBrush>(brush, HandleKind::Brush);
}

}  // namespace zep::gdi

using namespace zep::gdi;
using zep::HandleKind;

extern "C" HDC CreateCompatibleDC(HDC dc) {
    // The given DC is only checked; nothing is copied from it, and null is accepted.
    if (dc && !LookupDC(dc)) return nullptr;
    auto made = std::make_shared<CDeviceContext>();
    HGDIOBJ bitmap = DefaultBitmap();
    // The default bitmap is not entered in selectedBitmaps, so any number of DCs can hold it at
    // once.
    made->UseBitmap({bitmap, zep::LookupHandleAs<CImageObject>(bitmap, HandleKind::Bitmap)});
    // The DC has no handle yet, so returning here simply destroys it.
    if (!SelectDefaults(*made)) return nullptr;
    return static_cast<HDC>(zep::InsertHandle(std::move(made)));
}

extern "C" BOOL DeleteDC(HDC dc) {
    auto object = LookupDC(dc);
    // Only memory DCs can be deleted this way; others are refused as invalid handles.
    if (!object || !object->memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The selected bitmap becomes free for other DCs when the destructor runs, which waits for the
    // last shared pointer to the DC.
    zep::RemoveHandle(dc);
    return TRUE;
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (dc && !LookupDC(dc)) return nullptr;
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // One zero side makes the whole bitmap 1 by 1: a request for 0 by 50 does not become 1 by 50.
    if (width == 0 || height == 0) width = height = 1;
    // Starts opaque black. At the largest size this is 4096 * 4096 pixels of 4 bytes, 64 MiB.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFF000000u);
    return static_cast<HBITMAP>(zep::InsertHandle(std::make_shared<CImageObject>(
        HandleKind::Bitmap, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        std::move(pixels))));
}

extern "C" int GetDeviceCaps(HDC dc, int index) {
    if (!LookupDC(dc)) return 0;
    // The DC is only validated. The answers describe the display, so a memory DC reports the
    // screen's size and not its bitmap's.
    const zep::DisplayProfile& profile = zep::CurrentDisplayProfile();
    switch (index) {
    case HORZRES: return profile.width;
    case VERTRES: return profile.height;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return profile.dpi;
    default: return 0;
    }
}

extern "C" HGDIOBJ GetStockObject(int object) {
    HGDIOBJ handle = StockObject(object);
    if (!handle) SetLastError(ERROR_INVALID_PARAMETER);
    return handle;
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
    auto context = LookupDC(dc);
    // An unusable DC leaves object null, so one test covers both handles.
    auto object = context ? zep::LookupHandle(handle) : nullptr;
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (object->Kind()) {
    case HandleKind::Pen: return Swap(context->pen, handle, std::static_pointer_cast<CPen>(object));
    case HandleKind::Brush: return Swap(context->brush, handle, std::static_pointer_cast<CBrush>(object));
    case HandleKind::Font: return Swap(context->font, handle, std::static_pointer_cast<CFont>(object));
    case HandleKind::Bitmap: {
        auto bitmap = std::static_pointer_cast<CImageObject>(object);
        // Bitmaps go into memory DCs only; the break leads to the invalid-handle failure at the
        // end.
        if (!context->memory) break;
        // Has to come before the set is consulted: the bitmap is already recorded there for this
        // DC, and insert would refuse it.
        if (bitmap == context->bitmap.object) return handle;
        {
            Stock& stock = Stocks();
            std::lock_guard lock(stock.mutex);
            // insert reports false when the bitmap is already recorded, meaning another DC holds
            // it. The default bitmap skips the check and is not recorded.
            if (handle != stock.defaultBitmap && !stock.selectedBitmaps.insert(bitmap.get()).second) break;
            // The old bitmap is released only after the new one is secured, so a refusal leaves
            // the DC as it was.
            stock.selectedBitmaps.erase(context->bitmap.object.get());
        }
        // Read before UseBitmap overwrites the slot.
        HGDIOBJ previous = context->bitmap.handle;
        context->UseBitmap({handle, std::move(bitmap)});
        return previous;
    }
    default: break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

extern "C" HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    auto context = LookupDC(dc);
    if (!context) return nullptr;
    switch (kind) {
    case OBJ_PEN: return context->pen.handle;
    case OBJ_BRUSH: return context->brush.handle;
    case OBJ_FONT: return context->font.handle;
    case OBJ_BITMAP: return context->bitmap.handle;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

extern "C" int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    auto object = zep::LookupHandle(handle);
    if (!object) return 0;
    // Without a buffer the needed size is returned, whatever size says. A buffer that is too small
    // gets nothing written and the answer is 0.
    auto answer = [&](const void* data, int bytes) {
        if (!buffer) return bytes;
        if (size < bytes) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, data, static_cast<std::size_t>(bytes));
        return bytes;
    };
    switch (object->Kind()) {
    case HandleKind::Font: return answer(&static_cast<CFont&>(*object).LogFont(), sizeof(LOGFONTW));
    // A brush answers with its colour alone, 4 bytes.
    case HandleKind::Brush: {
        COLORREF color = static_cast<CBrush&>(*object).Color();
        return answer(&color, sizeof color);
    }
    case HandleKind::Bitmap: {
        auto& bitmap = static_cast<CImageObject&>(*object);
        // A row takes 4 bytes per pixel, so a bitmap 100 wide reports 400. The pixel pointer is
        // null: the bits are not exposed.
        BITMAP info{0, static_cast<LONG>(bitmap.Width()), static_cast<LONG>(bitmap.Height()),
                    static_cast<LONG>(bitmap.Width() * 4), 1, 32, nullptr};
        return answer(&info, sizeof info);
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

extern "C" BOOL DeleteObject(HGDIOBJ handle) {
    auto object = zep::LookupHandle(handle);
    if (!object) return FALSE;
    switch (object->Kind()) {
    case HandleKind::Pen:
    case HandleKind::Brush:
    case HandleKind::Font:
        // Deleting a stock object reports success but keeps it, since its cached handle goes on
        // being given out.
        if (IsStock(*object)) return TRUE;
        break;
    case HandleKind::Bitmap:
        if (handle == DefaultBitmap()) return TRUE;
        break;
    default: SetLastError(ERROR_INVALID_HANDLE); return FALSE;
    }
    // Removes the handle. A DC that has the object selected keeps its own shared pointer and can
    // go on drawing with it.
    return zep::RemoveHandle(handle) ? TRUE : FALSE;
}

extern "C" HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The colour's high byte is dropped, as in the other creation and colour calls here.
    return static_cast<HPEN>(zep::InsertHandle(std::make_shared<CPen>(style, width, color & 0xFFFFFF)));
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(zep::InsertHandle(std::make_shared<CBrush>(color & 0xFFFFFF, false)));
}

extern "C" HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Worked on as a copy, so the face name can be terminated without touching the caller's
    // structure.
    LOGFONTW lf = *font;
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    // Height 0 asks for the default, here the system font's height.
    LONG height = lf.lfHeight != 0 ? lf.lfHeight : SystemLogFont().lfHeight;
    // Weights from 600 up use the bold file, so 700 is bold and 500 is regular. The face name is
    // stored in the font but plays no part in choosing the file.
    auto face = CFontFace::Get(height, lf.lfWeight >= FW_SEMIBOLD, lf.lfItalic != 0);
    if (!face) return nullptr;
    return static_cast<HFONT>(zep::InsertHandle(std::make_shared<CFont>(lf, std::move(face))));
}

extern "C" DWORD GetSysColor(int index) {
    COLORREF color = SystemColor(index);
    // An index out of range gives 0, which a caller cannot tell from black.
    return color == CLR_INVALID ? 0 : color;
}

extern "C" HBRUSH GetSysColorBrush(int index) {
    COLORREF color = SystemColor(index);
    if (color == CLR_INVALID) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Cleared again because SystemColor changed only its own copy; the range was proved above, so
    // the result fits the array.
    index &= ~SYS_COLOR_INDEX_FLAG;
    Stock& stock = Stocks();
    std::lock_guard lock(stock.mutex);
    HGDIOBJ& slot = stock.colorBrushes[static_cast<std::size_t>(index)];
    // Made once per index, so repeated calls return the same handle, and marked as stock so that
    // DeleteObject keeps it.
    if (!slot) slot = zep::InsertHandle(std::make_shared<CBrush>(color, false, true));
    return static_cast<HBRUSH>(slot);
}

namespace {

// Reads the old value before writing the new one. With an unusable DC neither function runs and
// invalid is returned.
template <class T, class Get, class Set>
T Exchange(HDC dc, T invalid, Get get, Set set) {
    auto context = LookupDC(dc);
    if (!context) return invalid;
    T previous = get(*context);
    set(*context);
    return previous;
}

}  // namespace

// Stored colours have a zero high byte, so a previous colour can never look like CLR_INVALID.
extern "C" COLORREF SetTextColor(HDC dc, COLORREF color) {
    return Exchange<COLORREF>(dc, CLR_INVALID, [](CDeviceContext& c) { return c.textColor; },
                              [&](CDeviceContext& c) { c.textColor = color & 0xFFFFFF; });
}
extern "C" COLORREF GetTextColor(HDC dc) {
    auto context = LookupDC(dc);
    return context ? context->textColor : CLR_INVALID;
}
extern "C" COLORREF SetBkColor(HDC dc, COLORREF color) {
    return Exchange<COLORREF>(dc, CLR_INVALID, [](CDeviceContext& c) { return c.bkColor; },
                              [&](CDeviceContext& c) { c.bkColor = color & 0xFFFFFF; });
}
extern "C" COLORREF GetBkColor(HDC dc) {
    auto context = LookupDC(dc);
    return context ? context->bkColor : CLR_INVALID;
}
extern "C" int SetBkMode(HDC dc, int mode) {
    // Checked before the DC is touched, so a bad mode changes nothing. The failure value 0 is
    // neither of the two modes.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Exchange<int>(dc, 0, [](CDeviceContext& c) { return c.bkMode; },
                         [&](CDeviceContext& c) { c.bkMode = mode; });
}
extern "C" int GetBkMode(HDC dc) {
    auto context = LookupDC(dc);
    return context ? context->bkMode : 0;
}
