// The "SCROLLBAR" class and the drawing of scroll bars: arrows at both ends, the track and a
// thumb as long as the page is of the range.
#include <algorithm>

#include "control_common.h"
#include "scroll_bar_state.h"
#include "zep/input.h"

namespace zep::ui {
namespace {

// Implements a scroll bar as a window class, plus free functions that draw, hit-test and compute
// target positions for a bar described by a SCROLLINFO. Painting, hit-testing and dragging share
// one layout calculation, so the thumb the user sees is the one the pointer grabs. The window
// turns presses, drags and arrow keys into WM_VSCROLL or WM_HSCROLL requests to its parent and
// leaves its stored position alone. That position changes through the SBM_ messages, so the owner
// has to answer a request with one of them. During a drag the thumb follows a separate tracking
// position.
struct CBarGeometry {
    RECT lowArrow, highArrow, track, thumb;
};

// Highest position the top of a page can take, so that the last page ends exactly at nMax. With
// 0..99 and a page of 25 it is 99 - 24 = 75; a page of 0 counts like a page of 1 and gives 99. It
// never falls below nMin.
int MaxPos(const SCROLLINFO& info) {
    return std::max(info.nMin, info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0));
}

bool Scrollable(const SCROLLINFO& info) { return MaxPos(info) > info.nMin; }

// The parts along the bar; lengths run along its axis, thickness across.
CBarGeometry Geometry(const RECT& rect, bool vertical, const SCROLLINFO& info, int pos) {
    const int start = vertical ? rect.top : rect.left;
    const int end = vertical ? rect.bottom : rect.right;
    const int thickness = vertical ? rect.right - rect.left : rect.bottom - rect.top;
    // On a bar shorter than two full arrows, each arrow shrinks to half the length and the track
    // is left with at most one pixel.
    const int arrow = std::min(thickness, (end - start) / 2);
    auto span = [&](int a, int b) {
        return vertical ? RECT{rect.left, a, rect.right, b} : RECT{a, rect.top, b, rect.bottom};
    };
    CBarGeometry g;
    g.lowArrow = span(start, start + arrow);
    g.highArrow = span(end - arrow, end);
    const int trackStart = start + arrow, trackEnd = end - arrow;
    g.track = span(trackStart, trackEnd);
    const int trackLength = std::max(0, trackEnd - trackStart);
    // Widened before subtracting, because nMax - nMin + 1 can exceed an int.
    const long long range = static_cast<long long>(info.nMax) - info.nMin + 1;
    // The thumb takes the page's share of the track. A bar 16 thick and 200 long has its track at
    // 16..184, 168 long; with 0..99 and a page of 25 the thumb is 168 * 25 / 100 = 42. Without a
    // page it is as long as the bar is thick.
    int thumb = info.nPage == 0 || range <= 0 ? thickness
                                              : static_cast<int>(trackLength * std::min<long long>(info.nPage, range) / range);
    // A tiny page still leaves a thumb big enough to grab, but the cap at the track length comes
    // last so it can't overrun the arrows.
    thumb = std::min(trackLength, std::max(thumb, std::max(thickness / 2, 6)));
    const int span1 = MaxPos(info) - info.nMin;
    // Only the track not covered by the thumb is available for travel. In the same example
    // position 30 gives (168 - 42) * 30 / 75 = 50, so the thumb covers 66..108. The clamp keeps a
    // position outside the range from pushing it off the track.
    int offset = span1 > 0 ? static_cast<int>(static_cast<long long>(trackLength - thumb) *
                                              (std::clamp(pos, info.nMin, MaxPos(info)) - info.nMin) / span1)
                           : 0;
    g.thumb = Scrollable(info) ? span(trackStart + offset, trackStart + offset + thumb) : RECT{0, 0, 0, 0};
    return g;
}

// A triangle pointing away from the bar's middle, in the arrow's box.
void DrawArrow(HDC dc, const RECT& box, bool vertical, bool high, COLORREF color) {
    const int w = box.right - box.left, h = box.bottom - box.top;
    // A 16 by 16 box gives 5 rows, centred by the size / 2 shift: from cy - 2 to cy + 2, the tip
    // first for the low arrow and last for the high one.
    const int size = std::max(2, std::min(w, h) / 3);
    const int cx = box.left + w / 2, cy = box.top + h / 2;
    for (int i = 0; i < size; ++i) {
        // Row i from the tip: 2i+1 pixels wide.
        if (vertical) {
            int y = cy + (high ? size / 2 - i : -size / 2 + i);
            FillSolid(dc, {cx - i, y, cx + i + 1, y + 1}, color);
        } else {
            int x = cx + (high ? size / 2 - i : -size / 2 + i);
            FillSolid(dc, {x, cy - i, x + 1, cy + i + 1}, color);
        }
    }
}

class CScrollBar {
public:
    CScrollBar(HWND hwnd, const CREATESTRUCTW& create) : hwnd_(hwnd) {
        info_.cbSize = sizeof info_;
        // Range 0..100 with no page and position 0, until the owner sets its own.
        info_.nMax = 100;
        // For a child window hMenu carries the control id, which here tells a window's own bar
        // from a separate control.
        standard_ = IsStandardBarId(reinterpret_cast<LONG_PTR>(create.hMenu));
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case SBM_SETSCROLLINFO: {
            auto* in = reinterpret_cast<const SCROLLINFO*>(lParam);
            if (!in) return info_.nPos;
            // Only the parts named in fMask are replaced; the others keep their values.
            if (in->fMask & SIF_RANGE) {
                info_.nMin = in->nMin;
                info_.nMax = std::max(in->nMin, in->nMax);
            }
            if (in->fMask & SIF_PAGE) info_.nPage = in->nPage;
            if (in->fMask & SIF_POS) info_.nPos = in->nPos;
            // The page is limited before the position, since MaxPos depends on it. Range 0..99
            // with a page of 200 becomes a page of 100, which leaves 0 as the only position.
            info_.nPage = std::min<UINT>(info_.nPage, static_cast<UINT>(info_.nMax - info_.nMin + 1));
            info_.nPos = std::clamp(info_.nPos, info_.nMin, MaxPos(info_));
            disableNoScroll_ = (in->fMask & SIF_DISABLENOSCROLL) != 0;
            if (wParam) InvalidateRect(hwnd_, nullptr, TRUE);
            return info_.nPos;
        }
        case SBM_GETSCROLLINFO: {
            auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!out) return FALSE;
            if (out->fMask & SIF_RANGE) {
                out->nMin = info_.nMin;
                out->nMax = info_.nMax;
            }
            if (out->fMask & SIF_PAGE) out->nPage = info_.nPage;
            if (out->fMask & SIF_POS) out->nPos = info_.nPos;
            // Outside a drag there is no tracking position, so the stored one is reported.
            if (out->fMask & SIF_TRACKPOS) out->nTrackPos = tracking_ ? trackPos_ : info_.nPos;
            return TRUE;
        }
        case SBM_SETPOS: {
            int previous = info_.nPos;
            info_.nPos = std::clamp(static_cast<int>(wParam), info_.nMin, MaxPos(info_));
            if (lParam) InvalidateRect(hwnd_, nullptr, TRUE);
            // The old position is returned here, whereas SBM_SETSCROLLINFO returns the new,
            // clamped one.
            return previous;
        }
        case SBM_GETPOS:
            return info_.nPos;
        case SBM_SETRANGE: {
            int previous = info_.nPos;
            info_.nMin = static_cast<int>(wParam);
            info_.nMax = std::max(info_.nMin, static_cast<int>(lParam));
            info_.nPos = std::clamp(info_.nPos, info_.nMin, MaxPos(info_));
            InvalidateRect(hwnd_, nullptr, TRUE);
            return previous;
        }
        case SBM_GETRANGE:
            if (wParam) *reinterpret_cast<int*>(wParam) = info_.nMin;
            if (lParam) *reinterpret_cast<int*>(lParam) = info_.nMax;
            return 0;
        case WM_ENABLE:
            InvalidateRect(hwnd_, nullptr, TRUE);
            return 0;
        case WM_GETDLGCODE:
            // Keeps a dialog from using the arrow keys to move the focus, so they arrive as
            // WM_KEYDOWN.
            return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_LEFT) Request(SB_LINEUP, 0);
            if (wParam == VK_DOWN || wParam == VK_RIGHT) Request(SB_LINEDOWN, 0);
            if (wParam >= VK_UP && wParam <= VK_DOWN) Request(SB_ENDSCROLL, 0);
            return 0;
        case WM_LBUTTONDOWN:
            Down(PointOf(lParam));
            return 0;
        case WM_MOUSEMOVE:
            if (tracking_) Track(PointOf(lParam));
            return 0;
        case WM_LBUTTONUP:
            Up();
            return 0;
        case WM_NCDESTROY:
            ForgetStandardBar(hwnd_);
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        case WM_ERASEBKGND:
            // Painting covers the whole client area with arrows and track, so a separate erase
            // would only add flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            if (!dc) return 0;
            RECT client;
            GetClientRect(hwnd_, &client);
            // The drag position goes into a copy, so the thumb follows the pointer while
            // info_.nPos stays as the owner set it.
            SCROLLINFO shown = info_;
            if (tracking_) shown.nPos = trackPos_;
            DrawScrollBar(dc, client, Vertical(), shown, IsWindowEnabled(hwnd_) != FALSE);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        }
    }

private:
    bool Vertical() const { return (StyleOf(hwnd_) & SBS_VERT) != 0; }

    // WM_VSCROLL / WM_HSCROLL to the owner: the parent; lParam NULL for a window's own bar.
    void Request(WORD code, int pos) {
        HWND parent = GetParent(hwnd_);
        if (!parent) return;
        // The send is synchronous, so the owner may already have changed info_ when this returns.
        // The message holds only 16 bits of the position: 70000 arrives as 4464. While a drag is
        // on, the full value can be read with SIF_TRACKPOS.
        SendMessageW(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                     standard_ ? 0 : reinterpret_cast<LPARAM>(hwnd_));
    }

    void Down(POINT p) {
        if (!IsWindowEnabled(hwnd_) || !Scrollable(info_)) return;
        RECT client;
        GetClientRect(hwnd_, &client);
        // SB_ENDSCROLL doubles as "nothing pressed", which makes Up ignore the release.
        pressed_ = ScrollBarHit(client, Vertical(), info_, p);
        if (pressed_ == SB_ENDSCROLL) return;
        if (pressed_ == SB_THUMBTRACK) {
            CBarGeometry g = Geometry(client, Vertical(), info_, info_.nPos);
            // Distance from the thumb's leading edge to the pointer, so the thumb doesn't jump
            // when the drag starts.
            grab_ = Vertical() ? p.y - g.thumb.top : p.x - g.thumb.left;
            tracking_ = true;
            trackPos_ = info_.nPos;
            return;
        }
        Request(pressed_, 0);
    }

    // Inverse of the offset calculation in Geometry: turns the pointer's place on the track back
    // into a position.
    void Track(POINT p) {
        RECT client;
        GetClientRect(hwnd_, &client);
        // Only the thumb's length is used from this layout, and that doesn't depend on the
        // position passed.
        CBarGeometry g = Geometry(client, Vertical(), info_, info_.nMin);
        const int trackStart = Vertical() ? g.track.top : g.track.left;
        const int free = (Vertical() ? g.track.bottom - g.track.top - (g.thumb.bottom - g.thumb.top)
                                     : g.track.right - g.track.left - (g.thumb.right - g.thumb.left));
        const int at = (Vertical() ? p.y : p.x) - grab_ - trackStart;
        const int span = MaxPos(info_) - info_.nMin;
        // Adding free / 2 rounds to the nearest position. With the track at 16, 126 free pixels, a
        // span of 75, the pointer at 100 and a grab of 10, at is 74 and (74 * 75 + 63) / 126 gives
        // 44. A thumb that fills the track has no room to move and yields nMin.
        int pos = free > 0 ? info_.nMin + static_cast<int>((static_cast<long long>(at) * span + free / 2) / free) : info_.nMin;
        pos = std::clamp(pos, info_.nMin, MaxPos(info_));
        if (pos == trackPos_) return;
        // Stored before the request, so an owner that asks for SIF_TRACKPOS while handling it gets
        // the new value.
        trackPos_ = pos;
        InvalidateRect(hwnd_, nullptr, TRUE);
        Request(SB_THUMBTRACK, pos);
    }

    void Up() {
        if (pressed_ == SB_ENDSCROLL) return;
        if (tracking_) {
            // From here on painting uses info_.nPos again, so the thumb springs back unless the
            // owner has adopted the final position.
            tracking_ = false;
            Request(SB_THUMBPOSITION, trackPos_);
            InvalidateRect(hwnd_, nullptr, TRUE);
        }
        // Reset before the closing request, so the bar is already idle if the owner calls back
        // into it.
        pressed_ = SB_ENDSCROLL;
        Request(SB_ENDSCROLL, 0);
    }

    HWND hwnd_;
    SCROLLINFO info_{};
    bool standard_ = false;
    bool disableNoScroll_ = false;
    bool tracking_ = false;
    // Meaningful only while tracking_ is set.
    int trackPos_ = 0;
    int grab_ = 0;
    WORD pressed_ = SB_ENDSCROLL;
};

}  // namespace

void RegisterScrollBarClass() { RegisterControlClass(WC_SCROLLBAR, &StateProc<CScrollBar>); }

}  // namespace zep::ui

namespace zep {

void DrawScrollBar(HDC dc, const RECT& rect, bool vertical, const SCROLLINFO& info, bool enabled) {
    using namespace ui;
    CBarGeometry g = Geometry(rect, vertical, info, info.nPos);
    // A disabled bar, or one with nothing to scroll, gets grey arrows and a bare track without a
    // thumb.
    const bool active = enabled && Scrollable(info);
    const COLORREF frame = GetSysColor(COLOR_BTNSHADOW);
    FillSolid(dc, g.track, GetSysColor(COLOR_SCROLLBAR));
    const COLORREF ink = GetSysColor(active ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const RECT* box : {&g.lowArrow, &g.highArrow}) {
        FillSolid(dc, *box, GetSysColor(COLOR_BTNFACE));
        ui::FrameRect(dc, *box, frame, 1);
    }
    DrawArrow(dc, g.lowArrow, vertical, false, ink);
    DrawArrow(dc, g.highArrow, vertical, true, ink);
    if (active) {
        FillSolid(dc, g.thumb, GetSysColor(COLOR_BTNFACE));
        ui::FrameRect(dc, g.thumb, frame, 1);
    }
}

WORD ScrollBarHit(const RECT& rect, bool vertical, const SCROLLINFO& info, POINT point) {
    using namespace ui;
    if (!Inside(rect, point)) return SB_ENDSCROLL;
    CBarGeometry g = Geometry(rect, vertical, info, info.nPos);
    if (Inside(g.lowArrow, point)) return SB_LINEUP;
    if (Inside(g.highArrow, point)) return SB_LINEDOWN;
    // The thumb is an empty rectangle in this case, so without this test a press on the track
    // would count as paging. The arrows are tested earlier and still report their codes.
    if (!Scrollable(info)) return SB_ENDSCROLL;
    if (Inside(g.thumb, point)) return SB_THUMBTRACK;
    const int at = vertical ? point.y : point.x;
    return at < (vertical ? g.thumb.top : g.thumb.left) ? SB_PAGEUP : SB_PAGEDOWN;
}

// Works out where a request leads without changing anything. From position 30 with a page of 25 in
// 0..99, SB_PAGEDOWN gives 55 and a second one is held at 75. Codes not listed, such as
// SB_ENDSCROLL, keep the current position.
int ScrollBarTarget(const SCROLLINFO& info, WORD request, int trackPos) {
    const int page = std::max(static_cast<int>(info.nPage), 1);
    int pos = info.nPos;
    switch (request) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = trackPos; break;
    case SB_TOP: pos = info.nMin; break;
    // nMax itself may be out of reach; the final clamp brings it down to MaxPos.
    case SB_BOTTOM: pos = info.nMax; break;
    default: break;
    }
    return std::clamp(pos, info.nMin, ui::MaxPos(info));
}

}  // namespace zep
