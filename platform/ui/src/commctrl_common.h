// Internal to the layer: what the common controls share - their state object in the window's
// extra bytes, notifying the parent, the font they draw with and a few drawn shapes.
#pragma once

#include <memory>

#include "zep/commctrl.h"
#include "zep/display.h"
#include "zep/paint.h"

namespace zep::ui {

// The window procedure of a control class whose state is a T made at WM_NCCREATE (T(hwnd,
// const CREATESTRUCTW&)) and freed at WM_NCDESTROY; everything between goes to
// T::Handle(message, wParam, lParam).
template <class T>
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto state = std::make_unique<T>(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state.release()));
        return TRUE;
    }
    auto* state = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, 0));
    if (!state) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        std::unique_ptr<T> gone(state);
        SetWindowLongPtrW(hwnd, 0, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return state->Handle(message, wParam, lParam);
}

// The window procedures of the controls, one file each.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DateTimePickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a control class (a window extra of one pointer); TRUE when it is registered now.
bool RegisterCommonControlClass(const char16_t* name, WNDPROC proc);
// Registers the common control of that name when it is one and not yet registered.
void EnsureCommonControlClass(const char16_t* name);

// Fills the header and sends WM_NOTIFY to the control's parent; the parent's answer.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header);

// The font a control draws with: the one WM_SETFONT gave, else the system's.
HFONT ControlFont(HFONT chosen);
// The height of a line of text in that font.
int FontLineHeight(HFONT font);

// A frame of two colours: light on the top and left, dark on the bottom and right.
void DrawEdges(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
void FillColor(HDC dc, const RECT& rect, COLORREF color);
enum class ArrowDirection { Up, Down, Left, Right };
// A filled triangle centred in the rectangle.
void DrawArrow(HDC dc, const RECT& rect, ArrowDirection direction, COLORREF color);

inline POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                 static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
}
inline bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace zep::ui
