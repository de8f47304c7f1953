// The caret: one per thread. The window that owns it draws it (see CaretShownIn).
#include "control_common.h"

namespace zep::ui {
namespace {

// Keeps one caret per thread as an owner window, a rectangle and a hide count, and paints nothing
// itself. A visible change invalidates the caret's rectangle in the owner, which learns from
// CaretShownIn whether and where to draw. CreateCaret has to come first and ShowCaret after it,
// since a new caret starts hidden.
struct CCaret {
    HWND owner = nullptr;
    int width = 0;
    int height = 0;
    POINT at{0, 0};
    // Hides nest: two HideCaret calls on a shown caret give 2, so two ShowCaret calls are needed
    // to bring it back.
    int hidden = 1;  // shown at 0
};

thread_local CCaret t_caret;

void RedrawCaret() {
    if (!t_caret.owner) return;
    RECT r{t_caret.at.x, t_caret.at.y, t_caret.at.x + t_caret.width, t_caret.at.y + t_caret.height};
    InvalidateRect(t_caret.owner, &r, FALSE);
}

}  // namespace

bool CaretShownIn(HWND hwnd, RECT* where) {
    if (t_caret.owner != hwnd || t_caret.hidden > 0) return false;
    *where = RECT{t_caret.at.x, t_caret.at.y, t_caret.at.x + t_caret.width, t_caret.at.y + t_caret.height};
    return true;
}

}  // namespace zep::ui

using zep::ui::t_caret;

extern "C" BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    if (!IsWindow(hwnd)) return FALSE;
    DestroyCaret();
    t_caret = {hwnd, width > 0 ? width : 1, height > 0 ? height : 1, {0, 0}, 1};
    return TRUE;
}

extern "C" BOOL DestroyCaret() {
    if (!t_caret.owner) return FALSE;
    // Has to precede the reset, which clears the owner and rectangle that RedrawCaret reads.
    if (t_caret.hidden == 0) zep::ui::RedrawCaret();
    t_caret = {};
    return TRUE;
}

extern "C" BOOL ShowCaret(HWND hwnd) {
    if (!t_caret.owner || (hwnd && hwnd != t_caret.owner) || t_caret.hidden == 0) return FALSE;
    if (--t_caret.hidden == 0) zep::ui::RedrawCaret();
    return TRUE;
}

extern "C" BOOL HideCaret(HWND hwnd) {
    if (!t_caret.owner || (hwnd && hwnd != t_caret.owner)) return FALSE;
    if (t_caret.hidden++ == 0) zep::ui::RedrawCaret();
    return TRUE;
}

extern "C" BOOL SetCaretPos(int x, int y) {
    if (!t_caret.owner) return FALSE;
    if (t_caret.at.x == x && t_caret.at.y == y) return TRUE;
    // Invalidates the old place while at still holds it; otherwise the caret's image could stay
    // behind there.
    if (t_caret.hidden == 0) zep::ui::RedrawCaret();
    t_caret.at = {x, y};
    if (t_caret.hidden == 0) zep::ui::RedrawCaret();
    return TRUE;
}

extern "C" BOOL GetCaretPos(POINT* point) {
    if (!point) return FALSE;
    *point = t_caret.at;
    return TRUE;
}
