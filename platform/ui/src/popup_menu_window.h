// Internal: the window of one open popup menu: its rows, the highlighted row, its painting.
// Input is not its business: the tracker (popup_menu_tracker.h) takes the thread's input while
// a menu is open.
#pragma once

#include <memory>
#include <vector>

#include "menu_table.h"
#include "zep/wingdi.h"
#include "zep/window.h"

namespace zep::ui {

class CPopupMenuWindow : public zep::CWindow {
public:
    // The items are taken as they are now; numbered: the digits 1 to 9 beside the items.
    CPopupMenuWindow(std::vector<CMenuItem> items, bool numbered);

    // The size the items need.
    SIZE Size() const { return size_; }
    // Makes the window at rect (screen coordinates), paints it and shows it above every other
    // window; false with the last error when it cannot be made.
    bool Open(const RECT& rect);

    const std::vector<CMenuItem>& Items() const { return items_; }
    // The row under a point of the window, or -1.
    int ItemAt(POINT point) const;
    // A row in screen coordinates.
    RECT ItemRectOnScreen(int index) const;
    int Highlight() const { return highlight_; }
    void SetHighlight(int index);
    // The next selectable row after the highlight (step 1) or before it (-1), wrapping; -1 when
    // there is none.
    int NextSelectable(int step) const;
    // The row numbered n (separators have no number), or -1.
    int Numbered(int n) const;

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Paint(HDC dc) const;

    std::vector<CMenuItem> items_;
    std::vector<RECT> rows_;  // client coordinates
    SIZE size_{0, 0};
    bool numbered_;
    int highlight_ = -1;
};

}  // namespace zep::ui
