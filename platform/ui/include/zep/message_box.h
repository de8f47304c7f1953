// Message boxes.
#pragma once

#include "zep/wintypes.h"

using HWND = struct HWND__*;

extern "C" {
// Shows a message box and answers the button pressed (IDOK, IDYES, ...). Not built yet: message
// boxes come with the dialogs. Until then it shows nothing and answers 0 (no button) with
// ERROR_CALL_NOT_IMPLEMENTED, as a message box that could not be created does.
ZEPPLAT_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
}
