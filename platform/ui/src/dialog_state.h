// Internal: what the dialog manager keeps of one dialog (window bytes 24..31).
#pragma once

#include <vector>

#include "control_common.h"

namespace zep::ui {

inline constexpr int kDialogStateIndex = 24;

struct CDialogState {
    HFONT font = nullptr;
    bool ownFont = false;
    int baseX = 0;  // pixels of 4 horizontal dialog units
    int baseY = 0;  // pixels of 8 vertical dialog units
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    WORD defId = 0;
    HWND savedFocus = nullptr;
    int scrollY = 0;  // pixels the controls are moved up by (WS_VSCROLL)
    std::vector<HBITMAP> bitmaps;  // loaded for the template's bitmap statics
};

// Messages whose dialog procedure answer is their result (others answer DWLP_MSGRESULT).
inline bool DialogProcAnswersDirectly(UINT message) {
    return message == WM_INITDIALOG || (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC);
}

CDialogState* DialogStateOf(HWND dialog);
// Whether window is dialog or one of its descendants.
bool IsInDialog(HWND dialog, HWND window);
// Gives a control the focus; an edit's whole text is selected, as when the focus is moved
// there by a key.
void FocusDialogControl(HWND dialog, HWND control);

// A dialog with WS_VSCROLL: scrolls its controls to y pixels from their place in the template,
// keeps a control in view, and answers its bar's requests. Nothing for other dialogs.
void ScrollDialogTo(HWND dialog, int y);
void KeepInView(HWND dialog, HWND control);
void ScrollDialogBy(HWND dialog, WORD request, int trackPos);

}  // namespace zep::ui
