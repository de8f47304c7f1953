// What the common controls share.
#include "commctrl_common.h"

#include <algorithm>

namespace zep::ui {

// Groups the helpers that controls build on: repeatable class registration, notifying the parent,
// measuring a font's line, and drawing edges and arrows from filled rectangles. They keep no state
// between calls. The drawing helpers work on the caller's DC, while FontLineHeight borrows one for
// the measurement and gives it back.
bool RegisterCommonControlClass(const char16_t* name, WNDPROC proc) {
    WNDCLASSW existing;
    if (GetClassInfoW(nullptr, name, &existing)) return true;
    // Two threads may race to register: the loser finds the class there.
    return RegisterControlClass(name, proc) != 0 || GetClassInfoW(nullptr, name, &existing);
}

LRESULT SendNotify(HWND control, UINT code, NMHDR* header) {
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header->code = code;
    HWND parent = GetParent(control);
    if (!parent) return 0;
    // The send returns only once the parent has handled the message, so header may live on the
    // caller's stack.
    return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

int FontLineHeight(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, FontOr(font));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The earlier font goes back first, so that the DC isn't released with the caller's font still
    // selected.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // If the metrics can't be read they stay zero, and the result is 1, never 0.
    return std::max<LONG>(metrics.tmHeight, 1);
}

void DrawEdges(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
    FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
    FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
    // Drawn after the top and left edges, these two take over the bottom left and top right
    // corners.
    FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void DrawArrow(HDC dc, const RECT& r, ArrowDirection direction, COLORREF color) {
    const bool vertical = direction == ArrowDirection::Up || direction == ArrowDirection::Down;
    const int across = vertical ? r.right - r.left : r.bottom - r.top;
    const int along = vertical ? r.bottom - r.top : r.right - r.left;
    // A triangle half as long as it is wide, at most as long as the room allows.
    int half = std::max(1, std::min(across / 4, along / 2));
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // For Down in a 16 x 16 rectangle at the origin, half is 4 and the centre (8, 8): the tip is
    // one pixel at y 10, and the rows above it, up to y 7, are 3, 5 and 7 pixels wide.
    for (int step = 0; step < half; ++step) {
        int width = step;  // the tip first
        RECT line{};
        switch (direction) {
        case ArrowDirection::Up: line = {cx - width, cy - half / 2 + step, cx + width + 1, cy - half / 2 + step + 1}; break;
        case ArrowDirection::Down: line = {cx - width, cy + half / 2 - step, cx + width + 1, cy + half / 2 - step + 1}; break;
        case ArrowDirection::Left: line = {cx - half / 2 + step, cy - width, cx - half / 2 + step + 1, cy + width + 1}; break;
        case ArrowDirection::Right: line = {cx + half / 2 - step, cy - width, cx + half / 2 - step + 1, cy + width + 1}; break;
        }
        FillSolid(dc, line, color);
    }
}

}  // namespace zep::ui
