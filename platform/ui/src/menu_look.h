// Internal: how popup menus and soft-key bars look: their fonts and sizes at the device's dots
// per inch, and the small marks they draw.
#pragma once

#include "zep/wingdi.h"

namespace zep::ui {

struct CMenuLook {
    // Created once per process and kept: menus of every thread draw with them.
    static HFONT ItemFont();
    static HFONT SoftKeyFont();

    static int ItemHeight();       // a text row of a popup
    static int SeparatorHeight();
    static int MarkColumn();       // the check mark's column at the left of a popup
    static int NumberColumn();     // the numbers of a SmartPhone's popups, left of the marks
    static int ArrowColumn();      // the arrow of a popup item at the right
    static int TextPadding();      // after the text, before the arrow column

    // A check mark, a radio dot, and the arrow of a popup item, centred in box.
    static void DrawCheck(HDC dc, const RECT& box, COLORREF color);
    static void DrawRadio(HDC dc, const RECT& box, COLORREF color);
    static void DrawArrow(HDC dc, const RECT& box, COLORREF color);
};

}  // namespace zep::ui
