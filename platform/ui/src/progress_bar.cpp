// The progress bar ("msctls_progress32"): a position within a range, shown as a filled part.
#include <algorithm>

#include "commctrl_common.h"

namespace zep::ui {
namespace {

// The state of one bar and the handler of its messages. Both setters keep low_ <= position_ <=
// high_, which the painting relies on: the filled length then stays between nothing and the whole
// bar.
class CProgressBar {
public:
    CProgressBar(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Answers the position it replaced.
    int SetPosition(int position) {
        int previous = position_;
        position_ = std::clamp(position, low_, high_);
        if (position_ != previous) InvalidateRect(hwnd_, nullptr, TRUE);
        return previous;
    }
    // The old range comes back as two 16-bit words, low limit in the low word, so larger limits
    // are cut: 70000 reads as 4464. A high limit below the low one is raised to it, since
    // std::clamp needs ordered limits.
    LRESULT SetRange(int low, int high) {
        LRESULT previous = MAKELPARAM(static_cast<WORD>(low_), static_cast<WORD>(high_));
        low_ = low;
        high_ = std::max(low, high);
        position_ = std::clamp(position_, low_, high_);
        InvalidateRect(hwnd_, nullptr, TRUE);
        return previous;
    }
    void Paint();

    HWND hwnd_;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    int step_ = 10;
};

void CProgressBar::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(hwnd_, &c);
    FillSolid(dc, c, GetSysColor(COLOR_BTNFACE));
    DrawEdges(dc, c, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT inner{c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
    const DWORD style = StyleOf(hwnd_);
    const bool vertical = (style & PBS_VERTICAL) != 0;
    // The product is taken in 64 bits: 300 pixels times a position of 10000000 would overflow an
    // int.
    const long long length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    const long long span = high_ - low_;
    // For 200 pixels, a range of 0 to 50 and position 20, 80 pixels are filled. An empty range
    // fills nothing and avoids the division by zero.
    const int filled = span > 0 ? static_cast<int>(length * (position_ - low_) / span) : 0;
    // A vertical bar grows upward from its bottom edge.
    RECT bar = vertical ? RECT{inner.left, inner.bottom - filled, inner.right, inner.bottom}
                        : RECT{inner.left, inner.top, inner.left + filled, inner.bottom};
    const COLORREF color = GetSysColor(COLOR_HIGHLIGHT);
    if (style & PBS_SMOOTH) {
        FillSolid(dc, bar, color);
    } else {
        // Blocks with a gap between them, as wide as two thirds of the bar's thickness.
        const int thickness = vertical ? inner.right - inner.left : inner.bottom - inner.top;
        // A thickness of 18 gives blocks of 12 every 14 pixels. With 30 pixels filled they cover 0
        // to 12, 14 to 26 and 28 to 30; the last is cut so that it never passes the filled length.
        const int block = std::max(2, thickness * 2 / 3);
        for (int at = 0; at < filled; at += block + 2) {
            int end = std::min(filled, at + block);
            RECT piece = vertical ? RECT{inner.left + 1, inner.bottom - end, inner.right - 1, inner.bottom - at}
                                  : RECT{inner.left + at, inner.top + 1, inner.left + end, inner.bottom - 1};
            FillSolid(dc, piece, color);
        }
    }
    EndPaint(hwnd_, &ps);
}

LRESULT CProgressBar::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: InvalidateRect(hwnd_, nullptr, TRUE); return 0;
    case PBM_SETRANGE:
        // The two limits are unsigned 16-bit halves of lParam; negative or larger limits need
        // PBM_SETRANGE32.
        return SetRange(static_cast<WORD>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                        static_cast<WORD>(HIWORD(static_cast<DWORD_PTR>(lParam))));
    case PBM_SETRANGE32: return SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE: {
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = PBRANGE{low_, high_};
        return wParam ? low_ : high_;
    }
    case PBM_SETPOS: return SetPosition(static_cast<int>(wParam));
    // A move past either end stops there, while PBM_STEPIT wraps at the top.
    case PBM_DELTAPOS: return SetPosition(position_ + static_cast<int>(wParam));
    case PBM_GETPOS: return position_;
    case PBM_SETSTEP: {
        int previous = step_;
        step_ = static_cast<int>(wParam);
        return previous;
    }
    case PBM_STEPIT: {
        // Past the end the bar starts again from the bottom of the range.
        int previous = position_;
        int next = position_ + step_;
        // In 0 to 100, a step of 10 from 95 gives 105 and wraps to 5. Landing exactly on 100 stays
        // there, so the full bar is seen before the next step goes to 10. An empty range is left
        // out because the modulo would divide by zero.
        if (next > high_ && high_ > low_) next = low_ + (next - low_) % (high_ - low_);
        SetPosition(next);
        return previous;
    }
    default: return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace

LRESULT ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return StateProc<CProgressBar>(hwnd, message, wParam, lParam);
}

}  // namespace zep::ui
