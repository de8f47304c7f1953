// The scroll bar calls: a "SCROLLBAR" control's (SB_CTL) and a window's standard bars, which
// come on first use and are hidden while their range leaves nothing to scroll (unless
// SIF_DISABLENOSCROLL keeps them, disabled).
#include <map>
#include <mutex>

#include "scroll_bar_state.h"
#include "zep/display.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

// The standard bars of one window; a handle is null until that bar is made and again after it is
// forgotten.
struct CBars {
    HWND vertical = nullptr;
    HWND horizontal = nullptr;
};

// The mutex covers only lookups and edits of the map. It must not be held across window calls:
// they can run window procedures that come back to BarOf or ForgetStandardBar, and std::mutex
// cannot be locked twice by one thread.
struct CBarTable {
    std::mutex mutex;
    std::map<HWND, CBars> bars;  // by the window they belong to
};

CBarTable& Table() {
    static auto* table = new CBarTable;  // lives until exit
    return *table;
}

HWND BarOf(HWND hwnd, int bar) {
    CBarTable& t = Table();
    std::lock_guard lock(t.mutex);
    // find is used rather than the index operator, so that asking about a window without bars adds
    // no entry.
    auto it = t.bars.find(hwnd);
    if (it == t.bars.end()) return nullptr;
    return bar == SB_VERT ? it->second.vertical : it->second.horizontal;
}

bool Shown(HWND bar) { return bar && (StyleOf(bar) & WS_VISIBLE); }

// The window's bar, made (hidden) when it has none yet.
HWND MakeBar(HWND hwnd, int bar) {
    if (HWND existing = BarOf(hwnd, bar)) return existing;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const bool vertical = bar == SB_VERT;
    // The bar starts without WS_VISIBLE and with no size; ShowBar later shows it and has it
    // placed.
    HWND created = CreateWindowExW(0, WC_SCROLLBAR, nullptr, WS_CHILD | (vertical ? SBS_VERT : SBS_HORZ), 0, 0, 0, 0,
                                   hwnd, reinterpret_cast<HMENU>(vertical ? kVerticalBarId : kHorizontalBarId), nullptr,
                                   nullptr);
    if (!created) return nullptr;
    {
        CBarTable& t = Table();
        std::lock_guard lock(t.mutex);
        (vertical ? t.bars[hwnd].vertical : t.bars[hwnd].horizontal) = created;
    }
    // The style bit records that the bar was made and stays set while the bar is hidden. Whether
    // it takes up room is decided by the bar's own WS_VISIBLE, through Shown.
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(StyleOf(hwnd) | (vertical ? WS_VSCROLL : WS_HSCROLL)));
    return created;
}

// Shows or hides a bar and gives its window the room that is left.
void ShowBar(HWND hwnd, HWND bar, bool show) {
    // Stopping here when nothing changes also ends the recursion when the window's WM_SIZE handler
    // sets the same scroll range again.
    if (Shown(bar) == show) return;
    ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
    // The visibility must change first, because placement asks Shown whether the two bars share
    // the corner. WM_SIZE is sent by hand since the window's outer size has not changed.
    PlaceStandardBars(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
    RECT client;
    GetClientRect(hwnd, &client);
    SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
}

void ShowAsNeeded(HWND hwnd, HWND bar, UINT mask) {
    // The state is read back from the bar because the caller's structure may have carried only
    // some of the fields.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    SendMessageW(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The last reachable position leaves a full page in view. A range of 0 to 99 with page 20
    // gives 80, so there is something to scroll; 0 to 9 with page 10 gives 0, so there is not. A
    // page of 0 takes nothing off.
    const int maxPos = info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0);
    const bool scrollable = maxPos > info.nMin;
    if (scrollable || (mask & SIF_DISABLENOSCROLL)) {
        EnableWindow(bar, scrollable ? TRUE : FALSE);
        ShowBar(hwnd, bar, true);
    } else if (mask & SIF_RANGE) {
        ShowBar(hwnd, bar, false);
    }
}

}  // namespace

// The owner is not given, so the entry is searched by the bar's handle. An entry with no bars left
// is erased, and the loop must end there because the iterator is no longer valid.
void ForgetStandardBar(HWND bar) {
    CBarTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (auto it = t.bars.begin(); it != t.bars.end(); ++it) {
        if (it->second.vertical == bar) it->second.vertical = nullptr;
        if (it->second.horizontal == bar) it->second.horizontal = nullptr;
        if (!it->second.vertical && !it->second.horizontal) {
            t.bars.erase(it);
            return;
        }
    }
}

// Takes the room of the visible bars off the rectangle, which can shrink to empty but never turns
// inside out.
void StandardBarInsets(HWND hwnd, RECT* client) {
    HWND vertical = BarOf(hwnd, SB_VERT), horizontal = BarOf(hwnd, SB_HORZ);
    if (Shown(vertical)) client->right = std::max(client->left, client->right - GetSystemMetrics(SM_CXVSCROLL));
    if (Shown(horizontal)) client->bottom = std::max(client->top, client->bottom - GetSystemMetrics(SM_CYHSCROLL));
}

void PlaceStandardBars(HWND hwnd) {
    HWND vertical = BarOf(hwnd, SB_VERT), horizontal = BarOf(hwnd, SB_HORZ);
    if (!vertical && !horizontal) return;
    RECT outer;
    GetWindowRect(hwnd, &outer);
    const int w = outer.right - outer.left, h = outer.bottom - outer.top;
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    const bool both = Shown(vertical) && Shown(horizontal);
    // Hidden bars are moved too, so they are in place when shown. For a 200 by 100 window with
    // bars 16 thick and both visible, the vertical one is 16 by 84 at x 184 and the horizontal one
    // 184 by 16 at y 84; the corner stays free.
    if (vertical) MoveWindow(vertical, w - cx, 0, cx, h - (both ? cy : 0), TRUE);
    if (horizontal) MoveWindow(horizontal, 0, h - cy, w - (both ? cx : 0), cy, TRUE);
}

}  // namespace zep::ui

using namespace zep::ui;

namespace {

// The bar window a call means: the control itself, or the window's standard bar (made when
// make is set).
HWND Target(HWND hwnd, int bar, bool make) {
    if (bar == SB_CTL) return IsWindow(hwnd) ? hwnd : nullptr;
    if (bar != SB_VERT && bar != SB_HORZ) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Calls that only read pass make as false, so a query never creates a bar.
    return make ? MakeBar(hwnd, bar) : BarOf(hwnd, bar);
}

}  // namespace

extern "C" int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info) return 0;
    HWND target = Target(hwnd, bar, true);
    if (!target) return 0;
    int pos = static_cast<int>(SendMessageW(target, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    // This must follow the message, since it judges the state the bar has just taken. A control of
    // its own is not shown or hidden for its range.
    if (bar != SB_CTL) ShowAsNeeded(hwnd, target, info->fMask);
    return pos;
}

extern "C" BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    HWND target = Target(hwnd, bar, false);
    if (!target || !info) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return FALSE;
    }
    return SendMessageW(target, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
}

// A standard bar made by this call stays hidden until a range or ShowScrollBar shows it.
extern "C" int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    HWND target = Target(hwnd, bar, true);
    return target ? static_cast<int>(SendMessageW(target, SBM_SETPOS, static_cast<WPARAM>(pos), redraw)) : 0;
}

extern "C" int GetScrollPos(HWND hwnd, int bar) {
    HWND target = Target(hwnd, bar, false);
    return target ? static_cast<int>(SendMessageW(target, SBM_GETPOS, 0, 0)) : 0;
}

extern "C" BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // The target is looked up here first because SetScrollInfo returns a position, and its 0
    // cannot tell failure from position 0.
    HWND target = Target(hwnd, bar, true);
    if (!target) return FALSE;
    SetScrollInfo(hwnd, bar, &info, redraw);
    return TRUE;
}

// Either pointer may be null; on failure neither value is written.
extern "C" BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
    if (minPos) *minPos = info.nMin;
    if (maxPos) *maxPos = info.nMax;
    return TRUE;
}

extern "C" BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (bar == SB_CTL) return IsWindow(hwnd) ? (ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE), TRUE) : FALSE;
    // If the vertical bar fails, the horizontal one is not touched.
    if (bar == SB_BOTH) return ShowScrollBar(hwnd, SB_VERT, show) && ShowScrollBar(hwnd, SB_HORZ, show);
    HWND target = Target(hwnd, bar, show != FALSE);
    // Hiding a bar that was never made counts as done; only showing makes one.
    if (!target) return show ? FALSE : TRUE;
    ShowBar(hwnd, target, show != FALSE);
    return TRUE;
}
