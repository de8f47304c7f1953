// A dialog with WS_VSCROLL taller than its window (the Smartphone's long screens): its controls
// move up and down under a vertical bar, and the focused control is kept in view.
#include <algorithm>

#include "dialog_state.h"
#include "scroll_bar_state.h"
#include "zep/display.h"

namespace zep::ui {
namespace {

// The functions below dereference DialogStateOf without another check, relying on this one.
bool Scrolled(HWND dialog) { return (StyleOf(dialog) & WS_VSCROLL) != 0 && DialogStateOf(dialog); }

template <class F>
void ForEachControl(HWND dialog, F f) {
    // Children with a standard bar's id are left out, so they neither count as content nor move
    // with it.
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        if (!IsStandardBarId(GetWindowLongPtrW(w, GWLP_ID))) f(w);
}

// The height of the controls' area as if it were not scrolled.
int ContentHeight(HWND dialog, int scrollY) {
    int bottom = 0;
    ForEachControl(dialog, [&](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        // Adding scrollY undoes the scrolling: a control ending at 300 unscrolled ends at 200 when
        // scrolled by 100, and still counts as 300.
        if (StyleOf(w) & WS_VISIBLE) bottom = std::max<int>(bottom, r.bottom + scrollY);
    });
    return bottom + ScaleToDisplay(2);
}

void UpdateBar(HWND dialog, CDialogState& state) {
    RECT client;
    GetClientRect(dialog, &client);
    // The range's end is inclusive, hence the - 1: content 400 and page 240 give 0..399 and a last
    // position of 160, the same limit ScrollDialogTo clamps to.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, ContentHeight(dialog, state.scrollY) - 1,
                    static_cast<UINT>(std::max<LONG>(client.bottom, 1)), state.scrollY, 0};
    SetScrollInfo(dialog, SB_VERT, &info, TRUE);
}

}  // namespace

void ScrollDialogTo(HWND dialog, int y) {
    if (!Scrolled(dialog)) return;
    CDialogState& state = *DialogStateOf(dialog);
    RECT client;
    GetClientRect(dialog, &client);
    // Content shorter than the client area makes the upper limit 0, which brings the controls back
    // to the top.
    y = std::clamp(y, 0, std::max(0, ContentHeight(dialog, state.scrollY) - static_cast<int>(client.bottom)));
    const int delta = state.scrollY - y;
    if (delta != 0) {
        // Until the loop has moved the controls, scrollY and their places disagree; UpdateBar
        // measures from both and so has to come last.
        state.scrollY = y;
        ForEachControl(dialog, [&](HWND w) {
            RECT r{};
            GetWindowRect(w, &r);
            MoveWindow(w, r.left, r.top + delta, r.right - r.left, r.bottom - r.top, TRUE);
        });
        InvalidateRect(dialog, nullptr, TRUE);
    }
    UpdateBar(dialog, state);
}

void KeepInView(HWND dialog, HWND control) {
    if (!Scrolled(dialog) || !control) return;
    CDialogState& state = *DialogStateOf(dialog);
    RECT client, r{};
    GetClientRect(dialog, &client);
    GetWindowRect(control, &r);
    if (r.top < 0)
        ScrollDialogTo(dialog, state.scrollY + r.top);
    else if (r.bottom > client.bottom)
        ScrollDialogTo(dialog, state.scrollY + static_cast<int>(std::min<LONG>(r.bottom - client.bottom, r.top)));
    else
        UpdateBar(dialog, state);
}

void ScrollDialogBy(HWND dialog, WORD request, int trackPos) {
    if (!Scrolled(dialog)) return;
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(dialog, SB_VERT, &info)) return;
    const int line = ScaleToDisplay(16);
    int target = request == SB_LINEUP ? info.nPos - line
                 : request == SB_LINEDOWN ? info.nPos + line
                                          : ScrollBarTarget(info, request, trackPos);
    // Targets beyond either end are fine, as ScrollDialogTo clamps them.
    ScrollDialogTo(dialog, target);
}

}  // namespace zep::ui
