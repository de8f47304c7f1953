// Message boxes: a modal dialog over the screen with a caption, an icon, the text and a row of
// buttons; the answer is the id of the button pressed (IDOK, IDCANCEL, IDYES, IDNO, ...).
// Enter presses the focused button (the default one at first), Escape (the Back key) answers
// IDCANCEL when there is a Cancel button and IDOK for a box with OK alone, and does nothing
// otherwise. The box's window is of the dialog class, titled with the caption.
#pragma once

#include "zep/wintypes.h"

using HWND = struct HWND__*;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

extern "C" {
// Modal over owner (disabled meanwhile; NULL: over the screen). MB_TOPMOST keeps the box above
// the windows that are not top-most. 0 with the last error when the box cannot be shown.
ZEPPLAT_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
}
