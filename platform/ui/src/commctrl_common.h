// Internal to the layer: what the common controls share beside what every control shares
// (control_common.h): their classes, notifying the parent, line heights and a few drawn shapes.
#pragma once

#include "control_common.h"
#include "zep/commctrl.h"
#include "zep/display.h"
#include "zep/paint.h"

namespace zep::ui {

// The window procedures of the controls, one file each.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DateTimePickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a control class once; true when it is registered now.
bool RegisterCommonControlClass(const char16_t* name, WNDPROC proc);
// Registers the common control of that name when it is one and not yet registered.
void EnsureCommonControlClass(const char16_t* name);

// Fills the header and sends WM_NOTIFY to the control's parent; the parent's answer.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header);

// The height of a line of text in a control's font (FontOr).
int FontLineHeight(HFONT font);

// A frame of two colours: light on the top and left, dark on the bottom and right.
void DrawEdges(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
enum class ArrowDirection { Up, Down, Left, Right };
// A filled triangle centred in the rectangle.
void DrawArrow(HDC dc, const RECT& rect, ArrowDirection direction, COLORREF color);

}  // namespace zep::ui
