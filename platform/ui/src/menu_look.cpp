/*
 * Supplies the fonts, sizes and small marks of menus and soft-key bars, passing its measures
 * through ScaleToDisplay so that they follow the display. Fonts come from a shared cache that
 * keeps owning them, so callers select them but must not delete them. The marks use brushes and
 * pens made and deleted within each call.
 */
#include "menu_look.h"

#include <cstring>
#include <map>
#include <mutex>

#include "zep/display.h"

namespace zep::ui {

namespace {

HFONT MakeFont(LONG weight) {
    LOGFONTW lf{};
    // A negative height asks GDI for a character height rather than a cell height.
    lf.lfHeight = -ScaleToDisplay(12);
    lf.lfWeight = weight;
    std::memcpy(lf.lfFaceName, u"System", sizeof u"System");
    return CreateFontIndirectW(&lf);
}

void Fill(HDC dc, LONG left, LONG top, LONG right, LONG bottom, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// One font of each weight per device resolution (a test process meets several devices).
HFONT CachedFont(LONG weight) {
    static std::mutex mutex;
    static std::map<std::pair<int, LONG>, HFONT> fonts;
    std::lock_guard lock(mutex);
    // A new key starts with a null font. If creation fails the entry stays null, and the next call
    // tries again.
    HFONT& font = fonts[{CurrentDisplayProfile().dpi, weight}];
    if (!font) font = MakeFont(weight);
    return font;
}

}  // namespace

HFONT CMenuLook::ItemFont() { return CachedFont(FW_NORMAL); }

HFONT CMenuLook::SoftKeyFont() { return CachedFont(FW_BOLD); }

int CMenuLook::ItemHeight() { return ScaleToDisplay(22); }
int CMenuLook::SeparatorHeight() { return ScaleToDisplay(7); }
int CMenuLook::MarkColumn() { return ScaleToDisplay(16); }
int CMenuLook::NumberColumn() { return ScaleToDisplay(14); }
int CMenuLook::ArrowColumn() { return ScaleToDisplay(14); }
int CMenuLook::TextPadding() { return ScaleToDisplay(8); }

void CMenuLook::DrawCheck(HDC dc, const RECT& box, COLORREF color) {
    const int s = ScaleToDisplay(1);
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    // Three strokes side by side give the tick its weight.
    for (int w = 0; w < 3 * s; ++w) {
        // At scale 1 and centre (10, 10) the first stroke runs (6, 9), (8, 11), (13, 6), and the
        // next two lie one and two pixels lower.
        POINT tick[3] = {{cx - 4 * s, cy - 1 * s + w}, {cx - 2 * s, cy + 1 * s + w}, {cx + 3 * s, cy - 4 * s + w}};
        Polyline(dc, tick, 3);
    }
    // The pen has to leave the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void CMenuLook::DrawRadio(HDC dc, const RECT& box, COLORREF color) {
    const int r = ScaleToDisplay(3);
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // A round dot from two crossed bars.
    Fill(dc, cx - r, cy - r + 1, cx + r, cy + r - 1, color);
    Fill(dc, cx - r + 1, cy - r, cx + r - 1, cy + r, color);
}

void CMenuLook::DrawArrow(HDC dc, const RECT& box, COLORREF color) {
    const int h = ScaleToDisplay(4);
    const int x = (box.left + box.right) / 2 - h / 2, cy = (box.top + box.bottom) / 2;
    // One-pixel columns that shrink to the right: for h = 4 their heights are 8, 6, 4 and 2.
    for (int i = 0; i < h; ++i) Fill(dc, x + i, cy - h + i, x + i + 1, cy + h - i, color);
}

}  // namespace zep::ui
