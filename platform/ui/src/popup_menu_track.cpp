// TrackPopupMenuEx.
#include "popup_menu_tracker.h"
#include "zep/sync.h"
#include "zep/winerror.h"

extern "C" BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    DWORD ownerProcess = 0;
    // The owner must belong to the calling thread, because Run takes over that thread's messages.
    if (!owner || GetWindowThreadProcessId(owner, &ownerProcess) != GetCurrentThreadId() ||
        ownerProcess != GetCurrentProcessId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    zep::ui::CMenuTracker tracker(owner, {});
    if (!tracker.Open(menu, flags, x, y, params ? &params->rcExclude : nullptr)) return FALSE;
    UINT chosen = tracker.Run();
    // Here 0 means a dismissed menu as well as one that failed to open.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted, so the owner handles it after this call has returned.
    if (chosen) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}
