// The dialog framework: a dialog made from a template whose messages reach one virtual handler
// of a C++ object, as zep::CWindow does for windows.
//
//   class CCodeDialog : public zep::CDialog {
//   public:
//       CCodeDialog() : CDialog(IDD_CODE) {}
//       BOOL OnInitDialog(HWND, LPARAM) override { ...; return TRUE; }
//       BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
//                                 LRESULT& result) override {
//           if (message == WM_COMMAND && LOWORD(wParam) == IDOK) { EndDialog(IDOK); return TRUE; }
//           return CDialog::ProcessWindowMessage(hwnd, message, wParam, lParam, result);
//       }
//   };
//   CCodeDialog dialog;  INT_PTR answer = dialog.DoModal(owner);
//
// The object is bound to its window from WM_INITDIALOG to WM_NCDESTROY (the dialog's window
// bytes at 32; DWLP_USER stays the object's to use).
#pragma once

#include "zep/dialog.h"

namespace zep {

inline constexpr int kDialogObjectIndex = 32;

class ZEPPLAT_API CDialog {
public:
    // The template of that id in the module (NULL: the program's own).
    explicit CDialog(WORD templateId, HINSTANCE instance = nullptr) : templateId_(templateId), instance_(instance) {}
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    // Destroys a modeless dialog still open.
    virtual ~CDialog();

    // Runs the dialog modally over owner: the result given to EndDialog, -1 when it cannot be made.
    INT_PTR DoModal(HWND owner = nullptr, LPARAM param = 0);
    // A modeless dialog (the caller's loop hands its messages to IsDialogMessageW); NULL when it
    // cannot be made.
    HWND Create(HWND owner, LPARAM param = 0);
    BOOL EndDialog(INT_PTR result) { return ::EndDialog(hwnd_, result); }
    BOOL DestroyWindow() { return hwnd_ ? ::DestroyWindow(hwnd_) : FALSE; }

    // TRUE when the message was handled, with its result in result (the dialog manager handles
    // the rest). This one hands WM_INITDIALOG to OnInitDialog and handles nothing else.
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // focus: the first control with WS_TABSTOP; param: DoModal's or Create's. TRUE gives focus the
    // focus; FALSE when the handler set the focus itself.
    virtual BOOL OnInitDialog(HWND focus, LPARAM param);
    // After WM_NCDESTROY, when the window is gone.
    virtual void OnFinalMessage(HWND) {}

    HWND Handle() const { return hwnd_; }
    WORD TemplateId() const { return templateId_; }
    HINSTANCE Instance() const { return instance_; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(hwnd_, id); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageW(hwnd_, message, wParam, lParam);
    }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendDlgItemMessageW(hwnd_, id, message, wParam, lParam);
    }

    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND hwnd_ = nullptr;
    WORD templateId_;
    HINSTANCE instance_;
    LPARAM param_ = 0;
};

}  // namespace zep
