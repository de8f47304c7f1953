// The device's notification tray as the device tool sees it: the icons that windows of the
// device's processes added with Shell_NotifyIcon, and a tap on one of them.
#pragma once

#include <string>
#include <vector>

#include "zep/winuser.h"

namespace zep {

struct TrayIcon {
    DWORD id = 0;  // the tray's own number of the icon, given when it was added
    HWND hwnd = nullptr;
    UINT iconId = 0;  // the uID its window gave
    UINT callbackMessage = 0;
    DWORD processId = 0;
    bool hasIcon = false;
    std::u16string tip;
};

// The icons of windows that still exist, in the order they were added.
ZEPPLAT_API std::vector<TrayIcon> ListTrayIcons();
// Posts the icon's callback message (wParam its uID, lParam WM_LBUTTONDOWN) to its window; false
// with the last error when there is no such icon or its window is gone.
ZEPPLAT_API bool TapTrayIcon(DWORD id);

}  // namespace zep
