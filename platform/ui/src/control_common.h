// Internal: what the system's controls and the dialog manager share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zep/controls.h"
#include "zep/dialog.h"
#include "zep/paint.h"
#include "zep/wingdi.h"

namespace zep::ui {

// Registers the system's classes in this process once ("STATIC", "BUTTON", "EDIT",
// "SCROLLBAR" and the dialog class); window creation and class look-ups call it first.
void EnsureSystemClasses();
void RegisterStaticClass();
void RegisterButtonClass();
void RegisterEditClass();
void RegisterScrollBarClass();
void RegisterDialogClass();

// A control's state object, kept in its first window bytes from WM_NCCREATE to WM_NCDESTROY.
template <class T>
T* StateOf(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, 0));
}
// Keeps a control's state alive while one of its messages is being handled on this thread: a
// window destroyed from inside its own handling (a parent that closes on a notification) frees
// its state only when the outermost of its messages returns.
class CStateUse {
public:
    explicit CStateUse(void* state);
    ~CStateUse();
    CStateUse(const CStateUse&) = delete;
    CStateUse& operator=(const CStateUse&) = delete;
    // At WM_NCDESTROY: true when the state may be freed now, false when the last use frees it.
    static bool ReleaseNowOrLater(void* state, void (*free)(void*));

private:
    void* state_;
};

// Whether a control refuses this message because it came from another process: its class's own
// messages, which may carry pointers that name nothing of this process. The system's messages of
// that kind are never delivered from another process at all (local_messages.h).
bool RefusedFromOtherProcess(UINT message);

// Runs the message through the state's Handle; makes the state at WM_NCCREATE and deletes it
// after WM_NCDESTROY (or, destroyed from inside a message, when that message is done).
template <class T>
LRESULT StateProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (RefusedFromOtherProcess(message)) return 0;
    T* state = StateOf<T>(hwnd);
    if (!state && message == WM_NCCREATE) {
        state = new T(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
    }
    if (!state) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result;
    {
        CStateUse use(state);
        result = state->Handle(message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, 0, 0);
        if (CStateUse::ReleaseNowOrLater(state, [](void* s) { delete static_cast<T*>(s); })) delete state;
    }
    return result;
}
ATOM RegisterControlClass(const char16_t* name, WNDPROC proc);

// WM_COMMAND to the control's parent with the control's id and the code.
void NotifyParent(HWND control, WORD code);
// The DC readied for a control's painting: its font, the parent's colours (WM_CTLCOLOR...),
// and the brush of its background.
HBRUSH PrepareControlDC(HWND control, HDC dc, UINT ctlColorMessage, HFONT font);
// The font a control draws with: the one it was given, else the system's.
HFONT FontOr(HFONT font);
bool IsSmartphone();
std::u16string WindowText(HWND hwnd);
// A window's children in creation order (the order of the tab stops).
std::vector<HWND> ChildrenOf(HWND hwnd);
DWORD StyleOf(HWND hwnd);
void FrameRect(HDC dc, const RECT& rect, COLORREF color, int thickness);
void FillSolid(HDC dc, const RECT& rect, COLORREF color);
// Draws an icon (blended) or a bitmap (IMAGE_ICON / IMAGE_BITMAP) in its own size centred in
// rect, or with its top left at rect's when centred is false.
void DrawImage(HDC dc, HANDLE image, WPARAM kind, const RECT& rect, bool centred);
// The client point a stylus message carries in lParam (signed: a captured stylus may be left of
// or above the window).
inline POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}
inline bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The hooks of the window code: a window's standard scroll bars take room from its client area
// and follow its size.
void StandardBarInsets(HWND hwnd, RECT* client);
void PlaceStandardBars(HWND hwnd);
// Where the thread's caret shows in hwnd, false when it is not shown there.
bool CaretShownIn(HWND hwnd, RECT* where);
// The thread's key state follows the key messages it takes.
void NoteKeyMessage(const MSG& msg);

}  // namespace zep::ui
