// Windows and messages without drawing: window classes and windows, one message queue per thread,
// sent and posted messages, timers, registered messages and the notification tray.
//
// Top-level windows are device-wide: FindWindowW sees those of every process of the device, and
// PostMessageW and SendMessageW reach a window of another process. Such a message carries its two
// integers only; while it is handled, zep::MessageFromOtherProcess() is true, so that a window can
// refuse messages whose parameters would be pointers. Only processes of the device's own user can
// post into a process (the kernel's credentials of each datagram are checked). A tap on a tray
// icon (zep::TapTrayIcon) is the one exception: its callback message arrives unmarked, as the
// notification the window asked for with Shell_NotifyIcon. Another process's window text is the
// title it published (at most 127 characters); no message with a pointer crosses processes.
#pragma once

#include "zep/wintypes.h"

using HWND = struct HWND__*;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HMENU = struct HMENU__*;
using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct POINT {
    LONG x;
    LONG y;
};
static_assert(sizeof(POINT) == 8);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// The header of every WM_NOTIFY record a control sends its parent.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// The tray's record of one icon. The device's 32-bit record was 152 bytes; cbSize is not checked.
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[64];
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
// RegisterWindowMessageW gives ids from here to 0xFFFF.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;

// WM_NCHITTEST: HTTRANSPARENT lets a tap through to the windows below.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTCLIENT = 1;

inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;

// Window longs.
inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_HINSTANCE = -6;
inline constexpr int GWL_HWNDPARENT = -8;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int GWLP_WNDPROC = GWL_WNDPROC;
inline constexpr int GWLP_HINSTANCE = GWL_HINSTANCE;
inline constexpr int GWLP_HWNDPARENT = GWL_HWNDPARENT;
inline constexpr int GWLP_ID = GWL_ID;
inline constexpr int GWLP_USERDATA = GWL_USERDATA;

// GetWindow.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// PeekMessageW.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Shell_NotifyIcon.
inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_INVALID_MESSAGE = 1002;

inline WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
inline WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

extern "C" {
// Classes are per process; names compare without case.
ZEPPLAT_API ATOM RegisterClassW(const WNDCLASSW* wc);
ZEPPLAT_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
ZEPPLAT_API BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc);

// WM_NCCREATE and WM_CREATE run inside the creation; FALSE from the first or -1 from the second
// destroys the window again and the creation answers NULL. A window without WS_CHILD is
// top-level; its parent argument is its owner.
ZEPPLAT_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                 int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                 LPVOID param);
// On the window's own thread only. Owned windows are destroyed first; then WM_DESTROY goes to the
// window and to its children (parent first), WM_NCDESTROY to the children and last to the window.
ZEPPLAT_API BOOL DestroyWindow(HWND hwnd);
ZEPPLAT_API BOOL IsWindow(HWND hwnd);
ZEPPLAT_API LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
ZEPPLAT_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

ZEPPLAT_API LONG GetWindowLongW(HWND hwnd, int index);
ZEPPLAT_API LONG SetWindowLongW(HWND hwnd, int index, LONG value);
ZEPPLAT_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
ZEPPLAT_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
ZEPPLAT_API HWND GetParent(HWND hwnd);
ZEPPLAT_API HWND GetWindow(HWND hwnd, UINT relation);
ZEPPLAT_API HWND GetDlgItem(HWND parent, int id);
ZEPPLAT_API int GetDlgCtrlID(HWND hwnd);
ZEPPLAT_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

ZEPPLAT_API BOOL ShowWindow(HWND hwnd, int command);
ZEPPLAT_API BOOL IsWindowVisible(HWND hwnd);
ZEPPLAT_API BOOL EnableWindow(HWND hwnd, BOOL enable);
ZEPPLAT_API BOOL IsWindowEnabled(HWND hwnd);
ZEPPLAT_API HWND SetFocus(HWND hwnd);
ZEPPLAT_API HWND GetFocus();
ZEPPLAT_API HWND SetActiveWindow(HWND hwnd);
ZEPPLAT_API HWND GetActiveWindow();
// A handle with bit 0 set raises the window together with the windows it owns.
ZEPPLAT_API BOOL SetForegroundWindow(HWND hwnd);
ZEPPLAT_API HWND GetForegroundWindow();
ZEPPLAT_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
ZEPPLAT_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
ZEPPLAT_API BOOL GetClientRect(HWND hwnd, RECT* rect);

ZEPPLAT_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
ZEPPLAT_API int GetWindowTextW(HWND hwnd, LPWSTR text, int max);
ZEPPLAT_API int GetWindowTextLengthW(HWND hwnd);
// Top-level windows of every process of the device; either argument may be NULL; both compare
// without case.
ZEPPLAT_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

// NULL as window posts to the calling thread.
ZEPPLAT_API BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
ZEPPLAT_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure directly on the window's own thread; from another thread (or
// process) waits until that thread has handled it, serving messages sent to this thread meanwhile.
ZEPPLAT_API LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE for WM_QUIT, -1 for a bad window filter, otherwise TRUE.
ZEPPLAT_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last);
ZEPPLAT_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
ZEPPLAT_API BOOL TranslateMessage(const MSG* msg);
ZEPPLAT_API LRESULT DispatchMessageW(const MSG* msg);
ZEPPLAT_API void PostQuitMessage(int exitCode);
ZEPPLAT_API BOOL WaitMessage();
ZEPPLAT_API BOOL InSendMessage();

ZEPPLAT_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
ZEPPLAT_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Ids from 0xC000, the same in every process of the device for names equal without case.
ZEPPLAT_API UINT RegisterWindowMessageW(LPCWSTR name);

ZEPPLAT_API BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATAW* data);
}

namespace zep {

// True while the calling thread handles (or, after GetMessageW/PeekMessageW, holds) a message that
// came from another process.
ZEPPLAT_API bool MessageFromOtherProcess();

}  // namespace zep

// Controls and dialogs.
#include "zep/dialog.h"
