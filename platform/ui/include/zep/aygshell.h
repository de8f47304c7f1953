// The shell's full-screen dialogs and soft-key bars.
//
// A soft-key bar is a top-level window of the calling thread, owned by the window it serves
// (destroyed with it, and brought forward with it), across the bottom of the screen,
// GetSystemMetrics(SM_CYMENU) high. Its
// buttons share the width: the first is the left soft key, the second the right one. A button
// that opens a popup of the bar's menu shows it above the bar; the chosen item's command, and
// the command of a button without a popup, reach the owner as a posted WM_COMMAND (the command
// in wParam, lParam 0). A hidden button (TBSTATE_HIDDEN) is not drawn and a button without
// TBSTATE_ENABLED is drawn grey; neither can be pressed, nor can any button while the owner is
// disabled. A bar answers the button messages of
// zep/toolbar.h and the SHCMBM_* messages below. Button images are not drawn: the soft keys
// show their texts.
//
// Pressing: a tap on a button (on both platform types), or the device's soft keys VK_TSOFT1 and
// VK_TSOFT2 for the first and second button, while the bar is visible and its owner, or the
// bar, is the frontmost window. A soft key the bar has no button for goes on as a plain key.
// While a popup of the bar is open, the same soft key closes it again.
//
// Keys taken over with SHCMBM_OVERRIDEKEY: SHMBOF_NOTIFY posts WM_HOTKEY to the owner (the key in
// wParam, lParam MAKELPARAM(MOD_WIN, key)), SHMBOF_NODEFAULT keeps the key from going on as a
// plain key (without it the focused window gets the key as well). A key the bar holds no
// override for (Back included) goes on as a plain key.
#pragma once

#include "zep/menu.h"
#include "zep/toolbar.h"
#include "zep/wingdi.h"

// SHCreateMenuBar.
struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;   // the owner
    DWORD dwFlags;     // SHCMBF_*
    UINT nToolBarId;   // the menu-bar resource (a menu resource with SHCMBF_HMENU)
    HINSTANCE hInstRes;  // the module of the bar's resources, its strings and its menu (NULL: the process image)
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;       // out: the bar
    COLORREF clrBk;    // with SHCMBF_COLORBK
};
using PSHMENUBARINFO = SHMENUBARINFO*;

inline constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
inline constexpr DWORD SHCMBF_HIDDEN = 0x0002;
// There is no input-panel button on this device's bar; the flag changes nothing.
inline constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;
inline constexpr DWORD SHCMBF_COLORBK = 0x0008;
// nToolBarId names a menu resource: each of its top-level items is a button (a popup item opens
// its popup).
inline constexpr DWORD SHCMBF_HMENU = 0x0010;

// Messages of a bar. SHCMBM_GETSUBMENU: lParam a button's command, answers the popup it opens
// (NULL for none); SHCMBM_GETMENU answers the bar's whole menu (NULL for none). Both stay the
// bar's: they go with it. SHCMBM_OVERRIDEKEY: wParam the key, lParam MAKELPARAM(mask, flags)
// of SHMBOF_* bits; the bits in mask take their value from flags.
inline constexpr UINT SHCMBM_GETSUBMENU = WM_USER + 401;
inline constexpr UINT SHCMBM_GETMENU = WM_USER + 402;
inline constexpr UINT SHCMBM_OVERRIDEKEY = WM_USER + 403;
inline constexpr WORD SHMBOF_NODEFAULT = 0x0001;
inline constexpr WORD SHMBOF_NOTIFY = 0x0002;

// SHInitDialog.
struct SHINITDLGINFO {
    DWORD dwMask;  // SHIDIM_FLAGS
    HWND hDlg;
    DWORD dwFlags;  // SHIDIF_*
};
using PSHINITDLGINFO = SHINITDLGINFO*;

inline constexpr DWORD SHIDIM_FLAGS = 0x0001;
// The dialog gets the extended style of an OK button in its caption (0x80000000).
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
// Either sizing flag puts the dialog at the screen's top left, as wide as the screen and as high
// as the screen above the soft-key bar's band.
inline constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
inline constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
// There is no input panel: the flag changes nothing.
inline constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
// No soft-key bar is made unless SHIDIF_EMPTYMENU asks for one; the band of the bar stays
// free all the same.
inline constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;
// The dialog gets an empty soft-key bar.
inline constexpr DWORD SHIDIF_EMPTYMENU = 0x0020;

// SHFullScreen. The device's screen shows no task bar, input-panel button or start icon above
// its windows, so there is nothing to hide or show: a window of this process is answered TRUE.
inline constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
inline constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
inline constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
inline constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
inline constexpr DWORD SHFS_SHOWSTARTICON = 0x0010;
inline constexpr DWORD SHFS_HIDESTARTICON = 0x0020;

extern "C" {
// Makes the bar for info->hwndParent (a window of this process) and writes it to info->hwndMB.
// FALSE with the last error when the resource or the menu it names cannot be loaded
// (ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_INVALID_DATA, ...) or the owner is no window of ours.
ZEPPLAT_API BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The bar that serves the window, NULL when it has none.
ZEPPLAT_API HWND SHFindMenuBar(HWND hwnd);
// FALSE for a NULL info, a mask without SHIDIM_FLAGS or a window that is not ours.
ZEPPLAT_API BOOL SHInitDialog(PSHINITDLGINFO info);
ZEPPLAT_API BOOL SHFullScreen(HWND hwnd, DWORD state);
// For a WM_HOTKEY of the Back key (VK_TBACK in the high word of lParam): the thread's focused
// window gets the Back key as a backspace (WM_KEYDOWN and WM_KEYUP of VK_BACK, posted). Other
// messages are left alone.
ZEPPLAT_API void SHSendBackToFocusWindow(UINT message, WPARAM wParam, LPARAM lParam);
}
