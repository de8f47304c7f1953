/*
 * Lays out, paints and answers questions about one open popup menu. The constructor measures the
 * texts once and fixes a rectangle for each item, separators included, so rows_ runs parallel to
 * items_ and one index means the same row in both. The size is therefore known before any window
 * exists, and Open only creates, paints and shows. Hit testing, screen rectangles and painting all
 * read those rows. A highlight change just stores the index and invalidates; the next WM_PAINT
 * draws the row lit.
 */
#include "popup_menu_window.h"

#include <algorithm>
#include <string>

#include "control_common.h"
#include "menu_look.h"
#include "zep/paint.h"

namespace zep::ui {

namespace {

constexpr char16_t kPopupClass[] = u"ZepMenuPopup";
constexpr int kBorder = 1;

// The initializer of the function-local static runs once per process, even when several threads
// open their first menu together.
void RegisterPopupClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpszClassName = kPopupClass;
        return zep::CWindow::RegisterWindowClass(wc) != 0;
    }();
    (void)registered;
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace

CPopupMenuWindow::CPopupMenuWindow(std::vector<CMenuItem> items, bool numbered)
    : items_(std::move(items)), numbered_(numbered) {
    // No window exists yet, so the texts are measured on the screen DC. The font must be the one
    // Paint selects, or the widths would not fit.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, CMenuLook::ItemFont());
    LONG textWidth = 0;
    for (const CMenuItem& item : items_) {
        if (item.Separator()) continue;
        RECT box{0, 0, 0, 0};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
        textWidth = std::max(textWidth, box.right - box.left);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // These are the columns Paint steps through from left to right; a column added or resized here
    // must change there too.
    const LONG width = kBorder * 2 + (numbered_ ? CMenuLook::NumberColumn() : 0) + CMenuLook::MarkColumn() + textWidth +
                       CMenuLook::TextPadding() + CMenuLook::ArrowColumn();
    // Rows follow each other without gaps, inside the border. With items 20 high and a separator
    // of 5, three rows take 1 to 21, 21 to 26 and 26 to 46, and the total height is 47.
    LONG y = kBorder;
    for (const CMenuItem& item : items_) {
        LONG height = item.Separator() ? CMenuLook::SeparatorHeight() : CMenuLook::ItemHeight();
        rows_.push_back({kBorder, y, width - kBorder, y + height});
        y += height;
    }
    size_ = {width, y + kBorder};
}

bool CPopupMenuWindow::Open(const RECT& rect) {
    RegisterPopupClass();
    // Top-most and never active: the window that had the focus keeps it while the menu is open.
    if (!Create(kPopupClass, nullptr, &rect, nullptr, WS_POPUP, WS_EX_TOPMOST | WS_EX_NOACTIVATE)) return false;
    // Painted before it is shown, so the screen never shows it empty.
    InvalidateRect(Handle(), nullptr, TRUE);
    UpdateWindow(Handle());
    ShowWindow(Handle(), SW_SHOWNA);
    return true;
}

// A separator is a row like the others here, so a hit is not yet something that can be chosen.
int CPopupMenuWindow::ItemAt(POINT point) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (Inside(rows_[i], point)) return static_cast<int>(i);
    return -1;
}

// Adding the window's corner is enough because the popup has no frame: its border is painted
// inside the client area. An index of -1 becomes a huge unsigned value and at() throws.
RECT CPopupMenuWindow::ItemRectOnScreen(int index) const {
    RECT window{0, 0, 0, 0};
    GetWindowRect(Handle(), &window);
    RECT row = rows_.at(static_cast<std::size_t>(index));
    return {window.left + row.left, window.top + row.top, window.left + row.right, window.top + row.bottom};
}

// An index of -1 clears the highlight. Before Open the index is only stored, and the first paint
// shows it.
void CPopupMenuWindow::SetHighlight(int index) {
    if (index == highlight_) return;
    highlight_ = index;
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

int CPopupMenuWindow::NextSelectable(int step) const {
    const int count = static_cast<int>(items_.size());
    // With no highlight the walk starts just outside the list. For 5 rows, step 1 goes from -1 to
    // row 0, and step -1 goes from 5 to row 4.
    int at = highlight_ < 0 ? (step > 0 ? -1 : count) : highlight_;
    // The highlighted row itself is tried last, so it is returned when it is the only selectable
    // one. An empty menu skips the loop and with it the modulo by zero.
    for (int tried = 0; tried < count; ++tried) {
        at = (at + step + count) % count;
        if (items_[static_cast<std::size_t>(at)].Selectable()) return at;
    }
    return -1;
}

// Disabled items are counted as in Paint, so the digit beside a row finds that row. For item,
// separator, item, number 2 is row index 2.
int CPopupMenuWindow::Numbered(int n) const {
    int number = 0;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].Separator() && ++number == n) return static_cast<int>(i);
    return -1;
}

BOOL CPopupMenuWindow::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result) {
    if (message == WM_ERASEBKGND) {
        result = 1;  // the paint covers everything
        return TRUE;
    }
    if (message != WM_PAINT) return FALSE;
    PAINTSTRUCT ps;
    if (HDC dc = BeginPaint(hwnd, &ps)) {
        Paint(dc);
        EndPaint(hwnd, &ps);
    }
    result = 0;
    return TRUE;
}

void CPopupMenuWindow::Paint(HDC dc) const {
    RECT all{0, 0, size_.cx, size_.cy};
    Fill(dc, all, GetSysColor(COLOR_MENU));
    // The null brush keeps Rectangle from filling; it draws only the outline, in the pixel that
    // kBorder leaves free.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, 0, 0, size_.cx, size_.cy);
    HGDIOBJ oldFont = SelectObject(dc, CMenuLook::ItemFont());
    SetBkMode(dc, TRANSPARENT);
    int number = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const CMenuItem& item = items_[i];
        RECT row = rows_[i];
        if (item.Separator()) {
            LONG y = (row.top + row.bottom) / 2;
            Fill(dc, {row.left + 2, y, row.right - 2, y + 1}, GetSysColor(COLOR_BTNSHADOW));
            continue;
        }
        ++number;
        const bool lit = static_cast<int>(i) == highlight_;
        if (lit) Fill(dc, row, GetSysColor(COLOR_HIGHLIGHT));
        // Gray wins over the highlight text color, so a disabled row stays gray even when lit.
        COLORREF color = !item.Selectable() ? GetSysColor(COLOR_GRAYTEXT)
                         : lit             ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                           : GetSysColor(COLOR_MENUTEXT);
        SetTextColor(dc, color);
        LONG x = row.left;
        if (numbered_) {
            RECT box{x, row.top, x + CMenuLook::NumberColumn(), row.bottom};
            // Items after the ninth get no digit but keep the empty column, so all texts start at
            // the same x.
            if (number <= 9) {
                char16_t digit = static_cast<char16_t>(u'0' + number);
                DrawTextW(dc, &digit, 1, &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
            }
            x = box.right;
        }
        RECT mark{x, row.top, x + CMenuLook::MarkColumn(), row.bottom};
        if (item.flags & MF_CHECKED) {
            if (item.flags & MFT_RADIOCHECK)
                CMenuLook::DrawRadio(dc, mark, color);
            else
                CMenuLook::DrawCheck(dc, mark, color);
        }
        RECT text{mark.right, row.top, row.right - CMenuLook::ArrowColumn(), row.bottom};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (item.Popup()) CMenuLook::DrawArrow(dc, {text.right, row.top, row.right, row.bottom}, color);
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

}  // namespace zep::ui
