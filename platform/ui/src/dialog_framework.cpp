/*
 * Ties a CDialog object to its window. DoModal and Create pass the object as the creation
 * parameter, and DialogProc stores it in the window at WM_INITDIALOG, so later messages find it
 * there and reach ProcessWindowMessage. Whichever side dies first cuts the link: the destructor
 * clears the window's slot, WM_NCDESTROY clears both.
 */
#include "zep/dialog_class.h"

#include "dialog_state.h"

namespace zep {

namespace {

CDialog* ObjectOf(HWND hwnd) { return reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, kDialogObjectIndex)); }

}  // namespace

CDialog::~CDialog() {
    if (!hwnd_) return;
    // What is left of the object can handle nothing: the window's last messages go to the
    // dialog manager alone.
    SetWindowLongPtrW(hwnd_, kDialogObjectIndex, 0);
    ::DestroyWindow(hwnd_);
}

INT_PTR CDialog::DoModal(HWND owner, LPARAM param) {
    param_ = param;
    return DialogBoxParamW(instance_, MAKEINTRESOURCEW(templateId_), owner, &CDialog::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

HWND CDialog::Create(HWND owner, LPARAM param) {
    param_ = param;
    return CreateDialogParamW(instance_, MAKEINTRESOURCEW(templateId_), owner, &CDialog::DialogProc,
                              reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_INITDIALOG) return FALSE;
    result = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
    return TRUE;
}

BOOL CDialog::OnInitDialog(HWND, LPARAM) { return TRUE; }

INT_PTR CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* object = ObjectOf(hwnd);
    // Earlier messages find no object and stay unhandled. The caller's own param replaces the
    // object pointer before OnInitDialog sees it.
    if (!object && message == WM_INITDIALOG) {
        object = reinterpret_cast<CDialog*>(lParam);
        object->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, kDialogObjectIndex, lParam);
        lParam = object->param_;
    }
    if (!object) return FALSE;
    LRESULT result = 0;
    BOOL handled = object->ProcessWindowMessage(hwnd, message, wParam, lParam, result);
    // hwnd_ is cleared before OnFinalMessage and the object is not touched after it, so it may
    // delete the object there. FALSE lets the dialog manager free its own state.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, kDialogObjectIndex, 0);
        object->hwnd_ = nullptr;
        object->OnFinalMessage(hwnd);
        return FALSE;
    }
    if (!handled) return FALSE;
    if (ui::DialogProcAnswersDirectly(message)) return result;
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace zep
