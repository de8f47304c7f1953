// Message boxes need the dialogs, which are not built yet: the call fails as a box that could
// not be created, so callers take their failure path instead of a made-up answer.
#include "zep/message_box.h"
#include "zep/winerror.h"

extern "C" int MessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}
