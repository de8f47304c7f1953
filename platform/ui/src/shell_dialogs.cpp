// Full-screen dialogs of the shell: SHInitDialog, SHFullScreen and the Back key's backspace.
#include "zep/aygshell.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/sync.h"
#include "zep/winerror.h"

namespace {

// The extended style that gives a dialog an OK button in its caption.
constexpr DWORD kCaptionOkButton = 0x80000000u;

// False for null, for a handle that is no window and for a window of another process.
bool OwnWindow(HWND hwnd) {
    DWORD process = 0;
    return hwnd && GetWindowThreadProcessId(hwnd, &process) && process == GetCurrentProcessId();
}

}  // namespace

// The flags are applied in order: caption button, size, empty menu bar. If the bar cannot be made
// the call fails, but the style and size already set remain.
extern "C" BOOL SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !(info->dwMask & SHIDIM_FLAGS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!OwnWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD flags = info->dwFlags;
    if (flags & SHIDIF_DONEBUTTON)
        SetWindowLongW(info->hDlg, GWL_EXSTYLE, GetWindowLongW(info->hDlg, GWL_EXSTYLE) | static_cast<LONG>(kCaptionOkButton));
    if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) {
        // The whole screen above the band of the soft-key bar.
        const int width = GetSystemMetrics(SM_CXSCREEN);
        // On a 240 by 320 screen with a menu height of 26, the dialog becomes 240 by 294.
        const int height = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU);
        MoveWindow(info->hDlg, 0, 0, width, height, TRUE);
    }
    if (flags & SHIDIF_EMPTYMENU) {
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = info->hDlg;
        bar.dwFlags = SHCMBF_EMPTYBAR;
        if (!SHCreateMenuBar(&bar)) return FALSE;
    }
    return TRUE;
}

extern "C" BOOL SHFullScreen(HWND hwnd, DWORD) {
    if (!OwnWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" void SHSendBackToFocusWindow(UINT message, WPARAM, LPARAM lParam) {
    // WM_HOTKEY carries the virtual key in the high word of lParam and the modifiers in the low
    // word; other keys and messages are ignored.
    if (message != WM_HOTKEY || HIWORD(static_cast<DWORD_PTR>(lParam)) != VK_TBACK) return;
    HWND focus = GetFocus();
    if (!focus) return;
    // Posting puts both messages in the focus window's queue in order, like typed input. The 1 is
    // the repeat count; the key-up value adds bits 30 and 31, which mark a key that was down and
    // is now released.
    PostMessageW(focus, WM_KEYDOWN, VK_BACK, 1);
    PostMessageW(focus, WM_KEYUP, VK_BACK, static_cast<LPARAM>(0xC0000001u));
}
