// Menus: menus and popup menus built in code or loaded from a module's menu resource, and popup
// menus tracked on the screen.
//
// A menu is an object of the process (any thread may change it); its handle stays valid until
// DestroyMenu, which also destroys the popups it holds. An item is named either by its command
// id (MF_BYCOMMAND, searched in the popups too, depth first) or by its place (MF_BYPOSITION).
//
// TrackPopupMenuEx shows the popup as a top-most window of the calling thread and runs a message
// loop of its own until an item is chosen or the menu is dismissed; messages for other windows
// go on being dispatched meanwhile. Keys: up and down move between the enabled items, right
// opens a popup item's own popup and left closes it, the action key or the left soft key chooses,
// Back (or the right soft key) dismisses; on a SmartPhone the digits 1 to 9 choose the items
// numbered so. Taps: a tap on an enabled item chooses it (a popup item opens its popup), a tap on
// a grayed item or a separator does nothing, a tap anywhere else dismisses the menu and reaches
// no window. A WM_QUIT met meanwhile dismisses the menu and is posted again.
#pragma once

#include "zep/winuser.h"

// Item flags of AppendMenuW and InsertMenuW; states of EnableMenuItem and CheckMenuItem.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MFT_RADIOCHECK = 0x0200;

// TrackPopupMenuEx: the point is the popup's left, centre or right edge and its top, middle or
// bottom edge; TPM_RETURNCMD answers the chosen command instead of posting WM_COMMAND.
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_VERTICAL = 0x0040;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// An area of the screen the popup must not cover: with TPM_VERTICAL it moves above or below
// it, otherwise beside it.
struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;
// TrackPopupMenuEx while another popup menu of the thread is open.
inline constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE = 1446;

extern "C" {
ZEPPLAT_API HMENU CreateMenu();
ZEPPLAT_API HMENU CreatePopupMenu();
// Destroys the menu and every popup in it.
ZEPPLAT_API BOOL DestroyMenu(HMENU menu);
// A popup item (MF_POPUP) takes the popup's handle as its id; the menu then owns the popup. A
// popup already held by a menu, or the menu itself, is refused (ERROR_INVALID_PARAMETER).
ZEPPLAT_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
// Before the item named by position (a place past the end appends).
ZEPPLAT_API BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
// Takes the item out; a popup it held stays, to be destroyed by the caller.
ZEPPLAT_API BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// Takes the item out and destroys a popup it held.
ZEPPLAT_API BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// The popup of the item at that place, NULL when the item is no popup or there is none.
ZEPPLAT_API HMENU GetSubMenu(HMENU menu, int position);
// -1 for a bad handle.
ZEPPLAT_API int GetMenuItemCount(HMENU menu);
// The item's previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED or both), or 0xFFFFFFFF when the
// item does not exist. MF_DISABLED and MF_GRAYED both keep the item from being chosen.
ZEPPLAT_API UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The item's previous check (MF_CHECKED or MF_UNCHECKED), or 0xFFFFFFFF.
ZEPPLAT_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// Checks item check with a radio mark and unchecks the others from first to last, all named
// the same way (all in one menu); FALSE when check is outside first..last or an item is missing.
ZEPPLAT_API BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// A new menu from a menu resource of the module (NULL: the process image), its popups with it.
ZEPPLAT_API HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
// The chosen command with TPM_RETURNCMD (0 when the menu was dismissed); without it, TRUE, and
// WM_COMMAND (the command in wParam, lParam 0) is posted to the owner when an item was chosen.
// FALSE / 0 with the last error for a bad menu or owner, or an owner of another thread.
ZEPPLAT_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
}
