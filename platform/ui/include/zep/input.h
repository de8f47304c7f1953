// Input of the device: its keys, hot keys and stylus taps, for the presenters and for tests.
//
// A key goes first to the hot key registered for it (RegisterHotKey, device-wide: a window of any
// process), else to the frontmost visible top-level window of the device, whose thread hands it
// to its focused window (WM_KEYDOWN, then WM_KEYUP). A tap goes to the frontmost visible
// top-level window under the point, which comes to the foreground and hands WM_LBUTTONDOWN and
// WM_LBUTTONUP to its deepest visible child under the point (client coordinates). The device's
// hardware keys come with the Win modifier, so a hot key registered with MOD_WIN, or with none,
// takes the key.
#pragma once

#include <optional>
#include <string_view>

#include "zep/winuser.h"

inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
inline constexpr UINT MOD_WIN = 0x0008;
inline constexpr UINT MOD_KEYUP = 0x1000;
inline constexpr WPARAM MK_LBUTTON = 0x0001;

inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F3 = 0x72;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F8 = 0x77;
inline constexpr UINT VK_F9 = 0x78;
// The handheld's own names.
inline constexpr UINT VK_TSOFT1 = VK_F1;
inline constexpr UINT VK_TSOFT2 = VK_F2;
inline constexpr UINT VK_TTALK = VK_F3;
inline constexpr UINT VK_TEND = VK_F4;
inline constexpr UINT VK_THOME = VK_LWIN;
inline constexpr UINT VK_TBACK = VK_ESCAPE;
inline constexpr UINT VK_TACTION = VK_RETURN;
inline constexpr UINT VK_TUP = VK_UP;
inline constexpr UINT VK_TDOWN = VK_DOWN;
inline constexpr UINT VK_TLEFT = VK_LEFT;
inline constexpr UINT VK_TRIGHT = VK_RIGHT;
inline constexpr UINT VK_TSTAR = VK_F8;
inline constexpr UINT VK_TPOUND = VK_F9;

inline constexpr DWORD ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
inline constexpr DWORD ERROR_HOTKEY_NOT_REGISTERED = 1419;

extern "C" {
// For a window of the calling process. The same modifiers and key held by a live window of any
// process fail with ERROR_HOTKEY_ALREADY_REGISTERED; the same window and id again replaces.
ZEPPLAT_API BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
ZEPPLAT_API BOOL UnregisterHotKey(HWND hwnd, int id);
}

namespace zep {

// The key of a name: "soft1", "soft2", "up", "down", "left", "right", "action", "0".."9",
// "star", "pound", "back", "home", "talk", "end".
ZEPPLAT_API std::optional<UINT> KeyOfName(std::string_view name);
// Presses and releases a key; false (ERROR_INVALID_WINDOW_HANDLE) when no window takes it.
ZEPPLAT_API bool PressKey(UINT vk);
// Taps the screen at a point (down and up); false when no window is there.
ZEPPLAT_API bool TapScreen(int x, int y);
// A drag: the stylus down (false when no window is there), moved, and up. Moves and the up go
// to the window the down went to; without a down they do nothing and answer false.
ZEPPLAT_API bool StylusDown(int x, int y);
ZEPPLAT_API bool StylusMove(int x, int y);
ZEPPLAT_API bool StylusUp(int x, int y);

}  // namespace zep
