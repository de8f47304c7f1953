// The trackbar ("msctls_trackbar32"): a thumb on a channel over a range of positions, moved by
// keys and by the stylus; each move is told to the parent as WM_HSCROLL (WM_VSCROLL with
// TBS_VERT) with the trackbar as lParam.
#include <algorithm>

#include "commctrl_common.h"
#include "zep/display.h"

namespace zep::ui {
namespace {

// Keeps min_ <= position_ <= max_ at all times: SetRange, Move and TBM_SETPOS each clamp, and the
// drawing and pixel arithmetic rely on it. Input goes through Move, which tells the parent; the
// TBM_ messages change the state without telling it.
class CTrackbar {
public:
    CTrackbar(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool Vertical() const { return (StyleOf(hwnd_) & TBS_VERT) != 0; }
    RECT Client() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        return r;
    }
    // Along the channel: its first and last pixel for the thumb's centre.
    int ThumbLength() const { return std::max(ScaleToDisplay(11), 5); }
    // Leaves two pixels free before the thumb at the first position: with a thumb of 11 the centre
    // is at 7 and the thumb starts at 7 - 5 = 2.
    int ChannelStart() const { return ThumbLength() / 2 + 2; }
    // The same margin at the far end: in a client 100 wide with a thumb of 11 the last centre is
    // 100 - 5 - 3 = 92, and the thumb covers 87 to 97. The max keeps the end from falling before
    // the start in a very small window.
    int ChannelEnd() const {
        RECT c = Client();
        return std::max(ChannelStart(), static_cast<int>(Vertical() ? c.bottom : c.right) - ThumbLength() / 2 - 3);
    }
    // Scales in 64 bits, since range times pixels can pass an int. With centres from 7 to 92 and a
    // range of 0 to 100, position 20 is at 7 + 20 * 85 / 100 = 24. A range of one position stays
    // at the start, which also avoids dividing by zero.
    int PixelOf(int position) const {
        if (max_ <= min_) return ChannelStart();
        return ChannelStart() + static_cast<int>(static_cast<long long>(position - min_) * (ChannelEnd() - ChannelStart()) /
                                                 (max_ - min_));
    }
    // The way back from a pixel, clamped to the channel and rounded to the nearest position by
    // adding half the span: pixel 24 above gives (17 * 100 + 42) / 85 = 20.
    int PositionAt(int pixel) const {
        int span = ChannelEnd() - ChannelStart();
        if (span <= 0 || max_ <= min_) return min_;
        int offset = std::clamp(pixel - ChannelStart(), 0, span);
        return min_ + static_cast<int>((static_cast<long long>(offset) * (max_ - min_) + span / 2) / span);
    }
    RECT ThumbRect() const;
    int Along(POINT p) const { return Vertical() ? p.y : p.x; }

    // A high end below the low one is raised to it, leaving a range of one position. The position
    // is pulled into the new range without a message to the parent.
    void SetRange(int low, int high, bool redraw) {
        min_ = low;
        max_ = std::max(low, high);
        position_ = std::clamp(position_, min_, max_);
        if (redraw) InvalidateRect(hwnd_, nullptr, TRUE);
    }
    // Moves the thumb (clamped to the range) and tells the parent how.
    void Move(int position, WORD code);
    void Tell(WORD code, int position);
    void Paint();

    HWND hwnd_;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int line_ = 1;
    int page_ = 20;
    // Set once the owner gives a page size; until then TBM_SETRANGE derives one from the range.
    bool pageChosen_ = false;
    bool dragging_ = false;
    // The button went down on this trackbar, on the thumb or beside it; dragging_ is set for the
    // thumb alone.
    bool pressed_ = false;
    int dragOffset_ = 0;
};

// Across the channel the thumb leaves a quarter of the client free for the ticks: in a height of
// 40 it runs from 2 to 28, and Paint starts the ticks at 30.
RECT CTrackbar::ThumbRect() const {
    RECT c = Client();
    int centre = PixelOf(position_);
    int half = ThumbLength() / 2;
    if (Vertical()) return RECT{c.left + 2, centre - half, c.right - 2 - (c.right - c.left) / 4, centre - half + ThumbLength()};
    return RECT{centre - half, c.top + 2, centre - half + ThumbLength(), c.bottom - 2 - (c.bottom - c.top) / 4};
}

// The position travels in the high word for the two thumb codes alone, cut to 16 bits. For the
// other codes, or a wider range, the parent has to ask with TBM_GETPOS.
void CTrackbar::Tell(WORD code, int position) {
    HWND parent = GetParent(hwnd_);
    if (!parent) return;
    const bool withPosition = code == TB_THUMBPOSITION || code == TB_THUMBTRACK;
    SendMessageW(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL,
                 MAKEWPARAM(code, withPosition ? static_cast<WORD>(position) : 0), reinterpret_cast<LPARAM>(hwnd_));
}

// position_ is stored before the parent is told, so a TBM_GETPOS from its handler gets the new
// value. The parent is told even when the clamp left the thumb where it was, as with a key pressed
// at the end of the range.
void CTrackbar::Move(int position, WORD code) {
    position = std::clamp(position, min_, max_);
    if (position != position_) {
        position_ = position;
        InvalidateRect(hwnd_, nullptr, TRUE);
    }
    Tell(code, position_);
}

void CTrackbar::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    RECT c = Client();
    const DWORD style = StyleOf(hwnd_);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                   shadow = GetSysColor(COLOR_BTNSHADOW), text = GetSysColor(COLOR_BTNTEXT);
    FillSolid(dc, c, face);
    // Worked out first because the channel and the ticks are placed from it, but drawn after them
    // so that it covers the channel.
    RECT thumb = ThumbRect();
    const bool vertical = Vertical();
    // The channel runs along the thumb's middle, sunk in.
    int middle = vertical ? (thumb.left + thumb.right) / 2 : (thumb.top + thumb.bottom) / 2;
    RECT channel = vertical ? RECT{middle - 2, ChannelStart() - 2, middle + 2, ChannelEnd() + 3}
                            : RECT{ChannelStart() - 2, middle - 2, ChannelEnd() + 3, middle + 2};
    FillSolid(dc, channel, GetSysColor(COLOR_WINDOW));
    DrawEdges(dc, channel, shadow, light);
    // Ticks beside the channel: every position with TBS_AUTOTICKS, else the two ends.
    if (!(style & TBS_NOTICKS) && max_ > min_) {
        int tickAt = vertical ? thumb.right + 2 : thumb.bottom + 2;
        long long span = ChannelEnd() - ChannelStart();
        // Ticks closer than three pixels would run together, so the bar falls back to the two
        // ends: a span of 85 over 20 positions gives 4 and draws them all, over 100 it gives 0.
        bool every = (style & TBS_AUTOTICKS) && span / (max_ - min_) >= 3;
        for (int p = min_; p <= max_; p = every ? p + 1 : (p == min_ ? max_ : max_ + 1)) {
            int at = PixelOf(p);
            RECT tick = vertical ? RECT{tickAt, at, tickAt + 4, at + 1} : RECT{at, tickAt, at + 1, tickAt + 4};
            FillSolid(dc, tick, text);
            // Leaves before the loop's step, so p is never raised past max_, which could overflow
            // at the top of int.
            if (p == max_) break;
        }
    }
    FillSolid(dc, thumb, face);
    DrawEdges(dc, thumb, light, shadow);
    DrawEdges(dc, {thumb.left + 1, thumb.top + 1, thumb.right - 1, thumb.bottom - 1}, face, text);
    if (GetFocus() == hwnd_) DrawEdges(dc, c, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHT));
    EndPaint(hwnd_, &ps);
}

LRESULT CTrackbar::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Claims the background as erased, because Paint fills the whole client area itself; erasing
    // first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE: InvalidateRect(hwnd_, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: {
        // On a Smartphone the keys across the bar move it; the others move between controls.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // A horizontal bar answers 0 for up and down, which leaves them to the dialog, and still
        // asks for left and right. A query without a message gets the general answer below.
        if (IsSmartphone() && msg && msg->message == WM_KEYDOWN) {
            const bool vertical = msg->wParam == VK_UP || msg->wParam == VK_DOWN;
            const bool horizontal = msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT;
            if ((vertical && !Vertical()) || (horizontal && Vertical())) return 0;
        }
        return DLGC_WANTARROWS;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: Move(position_ - line_, TB_LINEUP); return 0;
        case VK_RIGHT:
        case VK_DOWN: Move(position_ + line_, TB_LINEDOWN); return 0;
        case VK_PRIOR: Move(position_ - page_, TB_PAGEUP); return 0;
        case VK_NEXT: Move(position_ + page_, TB_PAGEDOWN); return 0;
        case VK_HOME: Move(min_, TB_TOP); return 0;
        case VK_END: Move(max_, TB_BOTTOM); return 0;
        default: return 0;
        }
    case WM_KEYUP:
        if (wParam == VK_LEFT || wParam == VK_UP || wParam == VK_RIGHT || wParam == VK_DOWN || wParam == VK_PRIOR ||
            wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            Tell(TB_ENDTRACK, position_);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd_) SetFocus(hwnd_);
        POINT p = PointOf(lParam);
        RECT thumb = ThumbRect();
        // Remembered so that a release whose press went elsewhere is ignored in WM_LBUTTONUP.
        pressed_ = true;
        int along = Along(p);
        int thumbStart = Vertical() ? thumb.top : thumb.left;
        int thumbEnd = Vertical() ? thumb.bottom : thumb.right;
        if (along >= thumbStart && along < thumbEnd) {
            dragging_ = true;
            // Keeps the grip under the stylus: a press at 52 on a thumb centred at 49 stores 3,
            // and a move to 60 then puts the centre at 57 instead of jumping to 60.
            dragOffset_ = along - PixelOf(position_);
        } else {
            // A tap beside the thumb moves it a page toward the tap.
            if (along < thumbStart)
                Move(position_ - page_, TB_PAGEUP);
            else
                Move(position_ + page_, TB_PAGEDOWN);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            int position = PositionAt(Along(PointOf(lParam)) - dragOffset_);
            // Stylus moves that stay within one position are not reported; the release below
            // reports the final position in any case.
            if (position != position_) Move(position, TB_THUMBTRACK);
        }
        return 0;
    case WM_LBUTTONUP:
        if (!pressed_) return 0;
        pressed_ = false;
        if (dragging_) {
            // Cleared before Move, whose message runs the parent's handler before it returns.
            dragging_ = false;
            Move(PositionAt(Along(PointOf(lParam)) - dragOffset_), TB_THUMBPOSITION);
        }
        // Ends a page tap as well as a drag, after the last position has been told.
        Tell(TB_ENDTRACK, position_);
        return 0;

    case TBM_GETPOS: return position_;
    case TBM_GETRANGEMIN: return min_;
    case TBM_GETRANGEMAX: return max_;
    case TBM_SETPOS:
        position_ = std::clamp(static_cast<int>(lParam), min_, max_);
        if (wParam) InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
    case TBM_SETRANGE:
        // The ends are signed 16-bit words, so a low word of 0xFFF6 is -10. TBM_SETRANGEMIN and
        // TBM_SETRANGEMAX take a whole int instead.
        SetRange(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))), wParam != 0);
        // A fifth of the range, but at least 1 so that paging still moves: 0 to 50 gives 10, 0 to
        // 3 gives 1.
        if (!pageChosen_) page_ = std::max(1, (max_ - min_) / 5);
        return 0;
    // A new minimum above the maximum takes the maximum up with it; a new maximum below the
    // minimum is raised to the minimum.
    case TBM_SETRANGEMIN: SetRange(static_cast<int>(lParam), max_, wParam != 0); return 0;
    case TBM_SETRANGEMAX: SetRange(min_, static_cast<int>(lParam), wParam != 0); return 0;
    case TBM_SETPAGESIZE: {
        int previous = page_;
        page_ = static_cast<int>(lParam);
        pageChosen_ = true;
        return previous;
    }
    case TBM_GETPAGESIZE: return page_;
    case TBM_SETLINESIZE: {
        int previous = line_;
        line_ = static_cast<int>(lParam);
        return previous;
    }
    case TBM_GETLINESIZE: return line_;
    default: return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace

LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return StateProc<CTrackbar>(hwnd, message, wParam, lParam);
}

}  // namespace zep::ui
