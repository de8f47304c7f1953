// The dialog manager's keys: focus over the tab stops and within groups, default and cancel.
#include <algorithm>

#include "dialog_state.h"
#include "zep/input.h"

namespace zep::ui {
namespace {

// Visible by its own style: a dialog not shown yet has its focus set up as well.
bool Reachable(HWND w) {
    // Only the window's own bits are tested; a hidden or disabled parent does not show here.
    DWORD style = StyleOf(w);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The direct child of dialog that holds window.
HWND ChildOfDialog(HWND dialog, HWND window) {
    // Tab and arrow steps start from direct children of the dialog, so a focus nested deeper
    // counts as the outermost window around it below the dialog. A window without WS_CHILD ends
    // the climb with nullptr.
    while (window && (StyleOf(window) & WS_CHILD)) {
        HWND parent = GetParent(window);
        if (parent == dialog) return window;
        window = parent;
    }
    return nullptr;
}

// Steps from index at through children round the end, answering the first that passes.
template <class Pass>
HWND Step(const std::vector<HWND>& children, std::ptrdiff_t at, bool previous, Pass pass) {
    const auto n = static_cast<std::ptrdiff_t>(children.size());
    // The last round, k == n, tries the start itself, so a sole passing child is its own
    // successor. With no children the loop does not run and nothing is divided by zero.
    for (std::ptrdiff_t k = 1; k <= n; ++k) {
        // The second + n is needed because the remainder of a negative number is negative: with n
        // = 5, at = 0 and a backward step, -1 % 5 is -1, and (-1 + 5) % 5 is 4, the last child.
        std::ptrdiff_t i = ((at + (previous ? -k : k)) % n + n) % n;
        if (pass(children[static_cast<std::size_t>(i)])) return children[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

// A disabled button swallows the key. A missing one does not: the command still goes to the dialog
// with a null handle, so Enter and Escape work in a dialog without such buttons.
void PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// An automatic radio button reached within its group is checked.
void MoveFocus(HWND dialog, HWND from, HWND to, bool withinGroup) {
    if (!to || to == from) return;
    FocusDialogControl(dialog, to);
    // Tab passes withinGroup as false, so entering a radio group by Tab leaves its choice as it
    // was.
    if (withinGroup && (SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
        (StyleOf(to) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageW(to, BM_CLICK, 0, 0);
}

// True when the key was the dialog manager's.
bool HandleKey(HWND dialog, const MSG& msg) {
    HWND focus = GetFocus();
    // With the focus outside the dialog or on the dialog itself, control is null and code is 0: no
    // key is refused, and the search starts from an end of the children.
    HWND control = IsInDialog(dialog, focus) && focus != dialog ? focus : nullptr;
    LRESULT code = control ? SendMessageW(control, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) : 0;
    // A false answer lets IsDialogMessageW translate and dispatch the key to the control as an
    // ordinary message.
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    HWND item = control ? ChildOfDialog(dialog, control) : nullptr;
    const bool smartphone = IsSmartphone();
    switch (msg.wParam) {
    case VK_TAB:
        if (code & DLGC_WANTTAB) return false;
        MoveFocus(dialog, item, GetNextDlgTabItem(dialog, item, (GetKeyState(VK_SHIFT) & 0x8000) != 0), false);
        return true;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT: {
        if (code & DLGC_WANTARROWS) return false;
        const bool back = msg.wParam == VK_UP || msg.wParam == VK_LEFT;
        const bool vertical = msg.wParam == VK_UP || msg.wParam == VK_DOWN;
        if (smartphone && !vertical) return false;
        // On a Smartphone up and down walk the tab stops of the whole dialog, and left and right
        // stay with the control; elsewhere the four arrows move within the group.
        HWND next = smartphone ? GetNextDlgTabItem(dialog, item, back) : GetNextDlgGroupItem(dialog, item, back);
        // Labels of the group take no focus.
        for (HWND start = next; next && next != item && (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC);) {
            next = GetNextDlgGroupItem(dialog, next, back);
            // Back at the first label, the group holds nothing but labels; null makes MoveFocus
            // leave the focus alone.
            if (next == start) next = nullptr;
        }
        MoveFocus(dialog, item, next, !smartphone);
        return true;
    }
    case VK_RETURN: {
        // A focused push button takes Enter ahead of the dialog's default one.
        if (control && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            PressButton(dialog, GetDlgCtrlID(control));
            return true;
        }
        if (control && smartphone && (code & DLGC_BUTTON)) {
            SendMessageW(control, BM_CLICK, 0, 0);
            return true;
        }
        LRESULT defId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
        // The high word tells whether the low word holds an id; without that mark, IDOK is
        // pressed.
        PressButton(dialog, HIWORD(static_cast<DWORD_PTR>(defId)) == DC_HASDEFID ? LOWORD(static_cast<DWORD_PTR>(defId))
                                                                                   : IDOK);
        return true;
    }
    case VK_ESCAPE:
        PressButton(dialog, IDCANCEL);
        return true;
    default:
        return false;
    }
}

}  // namespace

}  // namespace zep::ui

using namespace zep::ui;

extern "C" BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!dialog || !msg || !IsInDialog(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN && HandleKey(dialog, *msg)) return TRUE;
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

extern "C" HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    auto children = ChildrenOf(dialog);
    if (children.empty()) return nullptr;
    auto pass = [](HWND w) { return Reachable(w) && (StyleOf(w) & WS_TABSTOP); };
    auto at = std::find(children.begin(), children.end(), control);
    std::ptrdiff_t index = at == children.end() ? (previous ? 0 : -1) : at - children.begin();
    // Without a starting control the index is set so that the first step wraps onto an end: of 5
    // children, forward goes from 4 to 0, backward from 0 to 4.
    if (at == children.end() && !previous) index = static_cast<std::ptrdiff_t>(children.size()) - 1;
    HWND next = Step(children, index, previous != FALSE, pass);
    return next ? next : control;
}

extern "C" HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    auto children = ChildrenOf(dialog);
    auto at = std::find(children.begin(), children.end(), control);
    if (at == children.end()) return GetNextDlgTabItem(dialog, nullptr, previous);
    auto first = at;
    while (first != children.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
    // The search for the end starts after the control, so its own WS_GROUP does not cut the group
    // short. With A and D marked among A B C D, C lies in the group A B C, and a forward step from
    // it wraps to A.
    auto last = at + 1;
    while (last != children.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
    std::vector<HWND> group(first, last);
    auto index = std::find(group.begin(), group.end(), control) - group.begin();
    // WS_TABSTOP is not asked for, so arrows reach radio buttons that Tab passes over.
    HWND next = Step(group, index, previous != FALSE, Reachable);
    return next ? next : control;
}
