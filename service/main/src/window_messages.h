// The main window's registered messages, registered by name when the program starts, and its
// plain message numbers.
#pragma once

#include "zep/winuser.h"

namespace zep::service {

inline constexpr WCHAR kMainWindowTitle[] = u"ZEPMainSystemWnd";
inline constexpr WCHAR kInstanceMutexName[] = u"Global\\ZTMobile60";

inline constexpr UINT WM_TRAY_NOTIFY = 3025;
inline constexpr UINT WM_GUI_DESTROYED = WM_USER - 1;
inline constexpr UINT ID_APP_EXIT = 0xE141;
inline constexpr UINT ID_RAISE_DIALOG = 1088;
inline constexpr WPARAM CLOSE_FROM_HOST = 0xFFFF;
inline constexpr UINT kTrayIconId = 101;

struct RegisteredMessages {
    UINT riseGui;
    UINT scheduler;
    UINT taskFinished;
    UINT continueFullScan;
    UINT guiRiseDid;
    UINT guiSmsDlg;
    UINT guiClosed;
};

const RegisteredMessages& Messages();

}  // namespace zep::service
