// Registering the common controls' window classes.
#include <iterator>
#include <string_view>

#include "commctrl_common.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

// Ties each control's class name to its window procedure and group bit, and registers from that
// table by single name, as a whole, or by a mask of groups. The work goes through
// RegisterCommonControlClass, which accepts a class that is already present. The three ways may
// therefore overlap and be repeated.
struct CommonClass {
    const char16_t* name;
    WNDPROC proc;
    DWORD group;  // the ICC_ bit that registers it
};

const CommonClass kClasses[] = {
    {WC_LISTVIEWW, &ListViewProc, ICC_LISTVIEW_CLASSES},
    {TRACKBAR_CLASSW, &TrackbarProc, ICC_BAR_CLASSES},
    {PROGRESS_CLASSW, &ProgressBarProc, ICC_PROGRESS_CLASS},
    {DATETIMEPICK_CLASSW, &DateTimePickerProc, ICC_DATE_CLASSES},
};

}  // namespace

void EnsureCommonControlClass(const char16_t* name) {
    // An atom in place of a string is no readable pointer, so it must not reach the comparison.
    if (!name || IS_INTRESOURCE(name)) return;
    for (const auto& c : kClasses)
        if (WideEqualNoCase(name, c.name)) RegisterCommonControlClass(c.name, c.proc);
}

}  // namespace zep::ui

extern "C" void InitCommonControls() {
    for (const auto& c : zep::ui::kClasses) zep::ui::RegisterCommonControlClass(c.name, c.proc);
}

extern "C" BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool ok = true;
    // The call stands left of && so that one failure doesn't keep later classes from being
    // registered. A mask that matches no group still gives TRUE.
    for (const auto& c : zep::ui::kClasses)
        if (init->dwICC & c.group) ok = zep::ui::RegisterCommonControlClass(c.name, c.proc) && ok;
    return ok ? TRUE : FALSE;
}
