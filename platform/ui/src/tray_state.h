// Internal: what this process put in the tray, so that a tap arrives as the notification its
// window asked for.
#pragma once

#include "zep/winuser.h"

namespace zep::ui {

bool IsOwnTrayCallback(HWND hwnd, UINT iconId, UINT message);

}  // namespace zep::ui
