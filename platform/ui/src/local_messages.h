// System messages that only a window's own process may send: their parameters are pointers into
// that process (or they make and end the window), so another process's copy is never delivered.
#pragma once

#include "zep/windows.h"

namespace zep::ui {

inline bool IsLocalOnlyMessage(UINT message) {
    switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_GETTEXT:
    case WM_SETTEXT:
    case WM_GETDLGCODE:
    case WM_INITDIALOG:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        return true;
    default:
        return message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC;
    }
}

}  // namespace zep::ui
