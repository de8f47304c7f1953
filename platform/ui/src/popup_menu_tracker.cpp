/*
 * Places popup menus on the screen and runs a modal loop that turns keys and taps into a chosen
 * command. levels_ holds the open menus, the root first and each cascade after the menu it came
 * from; keys go to the last one. Open must succeed before Run, as the key handling needs at least
 * one level. Run passes the thread's messages through TakeInput and dispatches those it does not
 * want, until End sets done_ or the owner window is gone. Closed cascades are hidden and move to
 * closed_, which the destructor empties.
 */
#include "popup_menu_tracker.h"

#include <algorithm>

#include "control_common.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/winerror.h"

namespace zep::ui {

namespace {

// One menu at a time per thread: a procedure dispatched from Run that tries to open another is
// refused.
thread_local bool t_menuOpen = false;

// Edges that only touch do not overlap, so a cascade that starts exactly at its row's right edge
// stays there.
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Keeps a span inside the screen: at 200 with length 100 and limit 240 gives 140. A span longer
// than the limit starts at 0, so its beginning shows.
LONG Clamp(LONG at, LONG length, LONG limit) { return std::max<LONG>(0, std::min(at, limit - length)); }

}  // namespace

// Aligns the popup to the point, moves it onto the screen, and only then steps aside if it covers
// the excluded area.
RECT PlacePopup(SIZE size, int x, int y, UINT flags, const RECT* exclude) {
    const LONG screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    LONG left = x, top = y;
    if (flags & TPM_RIGHTALIGN) left = x - size.cx;
    else if (flags & TPM_CENTERALIGN) left = x - size.cx / 2;
    if (flags & TPM_BOTTOMALIGN) top = y - size.cy;
    else if (flags & TPM_VCENTERALIGN) top = y - size.cy / 2;
    left = Clamp(left, size.cx, screenW);
    top = Clamp(top, size.cy, screenH);
    RECT r{left, top, left + size.cx, top + size.cy};
    // Take a row from 120 to 200, a popup 100 wide and a screen 240 wide: clamping moves the popup
    // from 200 to 140, over the row. The right side would need 300, so it goes to the left, from
    // 20 to 120.
    if (exclude && Overlap(r, *exclude)) {
        // Aside of the area, on the side with room (below or right first).
        if (flags & TPM_VERTICAL)
            top = exclude->bottom + size.cy <= screenH ? exclude->bottom : Clamp(exclude->top - size.cy, size.cy, screenH);
        else
            left = exclude->right + size.cx <= screenW ? exclude->right : Clamp(exclude->left - size.cx, size.cx, screenW);
        r = {left, top, left + size.cx, top + size.cy};
    }
    return r;
}

CMenuTracker::CMenuTracker(HWND owner, CTrackOptions options)
    : owner_(owner), options_(options), numbered_(IsSmartphone()) {}

CMenuTracker::~CMenuTracker() {
    levels_.clear();
    closed_.clear();
    // Only the tracker whose Open succeeded clears the flag; one that was refused must not clear
    // it for the menu still open.
    if (active_) t_menuOpen = false;
}

bool CMenuTracker::Open(HMENU menu, UINT flags, int x, int y, const RECT* exclude) {
    if (t_menuOpen) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return false;
    }
    auto items = CMenuTable::Instance().Items(menu);
    if (!items) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    auto window = std::make_unique<CPopupMenuWindow>(std::move(*items), numbered_);
    RECT rect = PlacePopup(window->Size(), x, y, flags, exclude);
    // A phone's menu always has a row lit; so has one opened by a key. Lit before it is shown,
    // so that it is painted so at once.
    if (options_.highlightFirst || numbered_) window->SetHighlight(window->NextSelectable(1));
    if (!window->Open(rect)) return false;
    // Set only once the window is up, so the failures above leave nothing to undo.
    t_menuOpen = active_ = true;
    levels_.push_back(std::move(window));
    return true;
}

UINT CMenuTracker::Run() {
    while (!done_) {
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that waits for it
            break;
        }
        // Input the menu takes is not dispatched, so the windows beneath do not see it.
        if (!TakeInput(msg)) DispatchMessageW(&msg);
        // A dispatched message may have destroyed the owner; the loop then ends without a choice
        // and the result is 0.
        if (!IsWindow(owner_)) break;
    }
    // The tap that dismissed the menu was the menu's: its end reaches no window either.
    MSG rest;
    // Takes out the moves and the release already queued for the window that was tapped.
    while (dismissedBy_ && PeekMessageW(&rest, dismissedBy_, WM_MOUSEMOVE, WM_LBUTTONUP, PM_REMOVE)) {
    }
    return done_ ? chosen_ : 0;
}

void CMenuTracker::OpenCascade(std::size_t level, int index, bool highlightFirst) {
    // Leaves this level as the last, so the new menu is pushed directly after its parent. If
    // opening fails, the parent stays open.
    CloseDeeperThan(level);
    const CMenuItem& item = levels_[level]->Items()[static_cast<std::size_t>(index)];
    auto items = CMenuTable::Instance().Items(item.popup);
    if (!items) return;
    RECT row = levels_[level]->ItemRectOnScreen(index);
    auto window = std::make_unique<CPopupMenuWindow>(std::move(*items), numbered_);
    // Beside its row, to the right where there is room.
    RECT rect = PlacePopup(window->Size(), row.right, row.top, TPM_LEFTALIGN | TPM_TOPALIGN, &row);
    if (highlightFirst || numbered_) window->SetHighlight(window->NextSelectable(1));
    if (!window->Open(rect)) return;
    levels_.push_back(std::move(window));
}

// Level 0 leaves only the root. The window objects stay alive until the tracker ends, so one can
// be closed while its own message is still being handled.
void CMenuTracker::CloseDeeperThan(std::size_t level) {
    while (levels_.size() > level + 1) {
        ShowWindow(levels_.back()->Handle(), SW_HIDE);
        closed_.push_back(std::move(levels_.back()));
        levels_.pop_back();
    }
}

int CMenuTracker::LevelOf(HWND hwnd) const {
    for (std::size_t i = 0; i < levels_.size(); ++i)
        if (levels_[i]->Handle() == hwnd) return static_cast<int>(i);
    return -1;
}

// True means the message is used up and must not be dispatched.
bool CMenuTracker::TakeInput(const MSG& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
        TakeKey(static_cast<UINT>(msg.wParam));
        return true;
    case WM_KEYUP:
    case WM_CHAR:
        return true;  // the menu has the keys while it is open
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        POINT point = PointOf(msg.lParam);
        const int level = LevelOf(msg.hwnd);
        // Remembers where the dismissing tap landed, so that Run can clear away the rest of it.
        if (level < 0 && msg.message == WM_LBUTTONDOWN) dismissedBy_ = msg.hwnd;
        TakeTap(msg.message, level, point);
        return true;
    }
    default:
        return false;
    }
}

void CMenuTracker::TakeKey(UINT vk) {
    const std::size_t deepest = levels_.size() - 1;
    CPopupMenuWindow& menu = *levels_[deepest];
    // The second soft key and the chosen close key dismiss the menu; the first one otherwise acts
    // as the action key.
    if (vk == VK_TSOFT1 || vk == VK_TSOFT2) {
        if (vk == options_.closeKey || vk == VK_TSOFT2) return End(0);
        vk = VK_TACTION;
    }
    switch (vk) {
    case VK_UP:
    case VK_DOWN:
        menu.SetHighlight(menu.NextSelectable(vk == VK_DOWN ? 1 : -1));
        return;
    case VK_RIGHT:
        if (menu.Highlight() >= 0 && menu.Items()[static_cast<std::size_t>(menu.Highlight())].Popup())
            OpenCascade(deepest, menu.Highlight(), true);
        return;
    case VK_LEFT:
        // Keeps the parent and all above it: with levels 0 to 2 open, level 2 closes. In the root
        // the key does nothing.
        if (deepest > 0) CloseDeeperThan(deepest - 1);
        return;
    case VK_TACTION:
        if (menu.Highlight() >= 0) Activate(deepest, menu.Highlight(), true);
        return;
    case VK_TBACK:
        if (deepest > 0)
            CloseDeeperThan(deepest - 1);
        else
            End(0);
        return;
    default:
        // The key codes of the digits equal their characters, so '3' minus '0' asks for item 3.
        if (numbered_ && vk >= '1' && vk <= '9') {
            int index = menu.Numbered(static_cast<int>(vk - '0'));
            if (index >= 0) Activate(deepest, index, true);
        }
        return;
    }
}

void CMenuTracker::TakeTap(UINT message, int level, POINT point) {
    if (level < 0) {
        // A tap beside the menu dismisses it and reaches nothing else.
        if (message == WM_LBUTTONDOWN) End(0);
        return;
    }
    const auto at = static_cast<std::size_t>(level);
    CPopupMenuWindow& menu = *levels_[at];
    const int index = menu.ItemAt(point);
    const bool selectable = index >= 0 && menu.Items()[static_cast<std::size_t>(index)].Selectable();
    // A press on a row shuts cascades opened from this menu before it may open another.
    if (message == WM_LBUTTONDOWN) CloseDeeperThan(at);
    // Press and move both light the row under the point, and a row that cannot be chosen clears
    // the light; a release leaves it as it is.
    if (message != WM_LBUTTONUP) menu.SetHighlight(selectable ? index : -1);
    if (!selectable) return;
    const bool popup = menu.Items()[static_cast<std::size_t>(index)].Popup();
    if (message == WM_LBUTTONDOWN && popup) OpenCascade(at, index, false);
    // Cascades open on the press, but commands wait for the release, so the finger can still slide
    // to another row.
    if (message == WM_LBUTTONUP && !popup) Activate(at, index, false);
}

// The common end of keys and taps; byKey lights the first row of a cascade, as a key user needs a
// starting point.
void CMenuTracker::Activate(std::size_t level, int index, bool byKey) {
    const CMenuItem& item = levels_[level]->Items()[static_cast<std::size_t>(index)];
    if (!item.Selectable()) return;
    if (item.Popup()) return OpenCascade(level, index, byKey);
    End(item.id);
}

// Only records the result; Run leaves its loop after the current message. A command of 0 means
// nothing was chosen.
void CMenuTracker::End(UINT command) {
    chosen_ = command;
    done_ = true;
}

}  // namespace zep::ui
