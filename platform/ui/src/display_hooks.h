// Internal: what the window code tells the painting code (see zep/paint.h).
#pragma once

#include "zep/winuser.h"

namespace zep::ui {

// The window became visible or changed its size: all of it is to be painted.
void InvalidateWhole(HWND hwnd);
// The window is gone: its DCs, its surface and its update region go with it.
void ForgetPaintState(HWND hwnd);
// DefWindowProcW's part for WM_PAINT (validates) and WM_ERASEBKGND (the class's background);
// false for other messages.
bool DefaultPaint(HWND hwnd, UINT message, WPARAM wParam, LRESULT* result);
// DefWindowProcW's part for the device's input (zep/input.h): a key handed to the thread's focused
// window, a tap to the child under it. false for other messages.
bool DefaultInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A key that reached the frontmost window: true when the soft-key bar serving it took the key.
bool SoftKeyBarTakesKey(HWND frontmost, UINT vk);

}  // namespace zep::ui
