// Dialogs made from the dialog templates of a module's resources (zep/resource.h).
//
// A dialog is a top-level window of the dialog class; it makes its controls by class name from
// the template (so every class registered in the process, the system's and the suite's, works in
// a dialog), gives them the template's font and sizes them in dialog units of that font: a
// horizontal unit is a quarter of the font's average character width, a vertical unit an eighth
// of its height. Then it sends WM_INITDIALOG (wParam the first control with WS_TABSTOP, lParam
// the caller's parameter); a TRUE answer gives that control the focus.
//
// The dialog procedure answers TRUE for a message it handled, with the result in DWLP_MSGRESULT
// (WM_INITDIALOG and the WM_CTLCOLOR messages answer their result directly); FALSE leaves the
// message to the dialog manager. The manager handles the keys in IsDialogMessageW: Tab and
// Shift+Tab move the focus over the controls with WS_TABSTOP, the arrows move it within a group
// (from a control with WS_GROUP to the next one with WS_GROUP) and check automatic radio buttons
// on the way, Enter presses the focused push button or else the default button (DM_GETDEFID,
// IDOK when there is none), Escape (the handheld's Back key) is IDCANCEL. A control keeps the
// keys its WM_GETDLGCODE asks for. On a Smartphone, whose keys have no Tab, Up and Down move the
// focus over all controls with WS_TABSTOP and Enter (the action key) also presses a focused check
// box or radio button.
//
// DialogBoxParamW runs the dialog modally: its owner is disabled, and a message loop of its own
// (which serves the messages sent to the thread, and leaves WM_QUIT in the queue for the loop
// around it) runs until EndDialog; the dialog is then destroyed and the owner enabled again.
#pragma once

#include "zep/controls.h"
#include "zep/resource.h"
#include "zep/winuser.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// The high word of DM_GETDEFID's answer when the dialog has a default button.
inline constexpr WORD DC_HASDEFID = 0x534B;

// Dialog template styles.
inline constexpr DWORD DS_ABSALIGN = 0x0001;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_SETFOREGROUND = 0x0200;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;

// A dialog's window bytes (GetWindowLongPtrW / SetWindowLongPtrW).
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = 8;
inline constexpr int DWLP_USER = 16;
inline constexpr int DWL_MSGRESULT = DWLP_MSGRESULT;
inline constexpr int DWL_DLGPROC = DWLP_DLGPROC;
inline constexpr int DWL_USER = DWLP_USER;
// 24 and 32 are the dialog manager's and the dialog class's (zep/dialog_class.h).
inline constexpr int DLGWINDOWEXTRA = 40;

// The dialog class.
inline constexpr char16_t WC_DIALOG[] = u"#32770";

extern "C" {
// The template is a resource id of the module (MAKEINTRESOURCEW). -1 when the dialog cannot be
// made (no such template, a control of a class nobody registered, WM_CREATE of a control fails).
ZEPPLAT_API INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                                    LPARAM param);
// A dialog without its own loop: the caller's loop hands its messages to IsDialogMessageW. It is
// shown after WM_INITDIALOG when its template has WS_VISIBLE. NULL when it cannot be made.
ZEPPLAT_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                                    LPARAM param);
// Ends a modal dialog with that result once the handler that called it returns (hides it at
// once); a dialog made by CreateDialogParamW is only hidden (DestroyWindow is the caller's).
ZEPPLAT_API BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog manager's handling of a message of the dialog class.
ZEPPLAT_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE when the message was for the dialog or one of its controls, and has been handled
// (navigation keys) or dispatched.
ZEPPLAT_API BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

ZEPPLAT_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
ZEPPLAT_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max);
ZEPPLAT_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text read as a decimal number (spaces before it skipped); *translated FALSE for a
// text that is not one or that overflows.
ZEPPLAT_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
ZEPPLAT_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
ZEPPLAT_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks check and clears every other button with an id from first to last.
ZEPPLAT_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
ZEPPLAT_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units of the dialog's font to pixels.
ZEPPLAT_API BOOL MapDialogRect(HWND dialog, RECT* rect);
// The system font's units: the average character width in the low word, the height in the high.
ZEPPLAT_API LONG GetDialogBaseUnits();
// The next (previous) enabled, visible control with WS_TABSTOP after control, round the end;
// control NULL starts from the first (last).
ZEPPLAT_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (previous) enabled, visible control of control's group, round its ends.
ZEPPLAT_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
}

inline INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParamW(instance, templateName, owner, proc, 0);
}
inline HWND CreateDialogW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc) {
    return CreateDialogParamW(instance, templateName, owner, proc, 0);
}

namespace zep {

// The same from a template in memory (the message box builds its own); instance is where the
// controls' icons and bitmaps come from.
ZEPPLAT_API INT_PTR DialogBoxFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC proc,
                                          LPARAM param);
ZEPPLAT_API HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND owner,
                                          DLGPROC proc, LPARAM param);

}  // namespace zep
