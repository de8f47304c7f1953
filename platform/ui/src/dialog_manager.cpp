// Dialogs from templates: the dialog class, creation, the modal loop and EndDialog.
#include <algorithm>
#include <cstring>

#include "dialog_state.h"
#include "window_table.h"
#include "zep/text.h"
#include "zep/display.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

// Carries the dialog procedure through lpCreateParams. It lives on CreateFromTemplate's stack,
// which is enough because WM_NCCREATE reads it before CreateWindowExW returns.
struct CDialogCreation {
    DLGPROC proc;
};

// What a dialog does when its procedure declines a message or is not set. The state is null until
// WM_NCCREATE has stored it, so the cases that use it check first.
LRESULT DefaultDialogHandling(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogState* state = DialogStateOf(dialog);
    switch (message) {
    case WM_NCCREATE: {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* creation = static_cast<const CDialogCreation*>(create->lpCreateParams);
        // From here on DefDlgProcW finds the procedure and offers it each message first;
        // WM_NCCREATE itself comes too early for it.
        SetWindowLongPtrW(dialog, DWLP_DLGPROC, creation ? reinterpret_cast<LONG_PTR>(creation->proc) : 0);
        SetWindowLongPtrW(dialog, kDialogStateIndex, reinterpret_cast<LONG_PTR>(new CDialogState));
        return TRUE;
    }
    case WM_NCDESTROY:
        if (state) {
            // A stock font is shared and stays; one made for this dialog goes with it, as do the
            // bitmaps loaded for its static controls.
            if (state->ownFont) DeleteObject(state->font);
            for (HBITMAP bitmap : state->bitmaps) DeleteObject(bitmap);
            SetWindowLongPtrW(dialog, kDialogStateIndex, 0);
            delete state;
        }
        return 0;
    case WM_ERASEBKGND: {
        auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
        // The procedure may choose the background by answering WM_CTLCOLORDLG with a brush; a null
        // answer falls back to the window colour.
        auto brush = proc ? reinterpret_cast<HBRUSH>(proc(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)))
                          : nullptr;
        RECT client;
        GetClientRect(dialog, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
        return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return 0;
    case WM_CLOSE:
        // Closing is turned into a click on Cancel and destroys nothing here, so the procedure
        // decides how the dialog ends. The control handle is null when there is no Cancel button.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_GETFONT:
        return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case WM_VSCROLL:
        // A nonzero lParam names a scroll bar control, whose messages do not move the dialog.
        if (lParam == 0) ScrollDialogBy(dialog, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
        return 0;
    case DM_GETDEFID: {
        // An id set by DM_SETDEFID wins over the search. The search also asks for the dialog code
        // because style bits depend on the class: a centred static has the same low value, 1, as
        // BS_DEFPUSHBUTTON.
        if (state && state->defId) return MAKELPARAM(state->defId, DC_HASDEFID);
        for (HWND child : ChildrenOf(dialog))
            if ((StyleOf(child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
                (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
                return MAKELPARAM(static_cast<WORD>(GetDlgCtrlID(child)), DC_HASDEFID);
        return 0;
    }
    case DM_SETDEFID: {
        if (!state) return FALSE;
        // The old default must be found before defId is overwritten, since DM_GETDEFID answers
        // from defId first. Both buttons are restyled only if their dialog code shows them to be
        // push buttons in the expected state.
        LRESULT current = DefaultDialogHandling(dialog, DM_GETDEFID, 0, 0);
        HWND previous = HIWORD(static_cast<DWORD_PTR>(current)) == DC_HASDEFID
                            ? GetDlgItem(dialog, LOWORD(static_cast<DWORD_PTR>(current)))
                            : nullptr;
        if (previous && (SendMessageW(previous, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            SendMessageW(previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        state->defId = static_cast<WORD>(wParam);
        HWND next = GetDlgItem(dialog, static_cast<int>(wParam));
        if (next && (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
            SendMessageW(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case WM_NEXTDLGCTL: {
        // The low word of lParam says what wParam means: a control's handle when nonzero,
        // otherwise a direction, with nonzero wParam going backwards. If the focus is outside the
        // dialog, the search starts without a current control.
        HWND target = LOWORD(static_cast<DWORD_PTR>(lParam))
                          ? reinterpret_cast<HWND>(wParam)
                          : GetNextDlgTabItem(dialog, IsInDialog(dialog, GetFocus()) ? GetFocus() : nullptr, wParam != 0);
        if (target) FocusDialogControl(dialog, target);
        return 0;
    }
    case WM_ACTIVATE:
        if (!state) return 0;
        // Losing activation remembers the focused control and regaining it restores that control.
        // The dialog itself is not remembered, because WM_SETFOCUS would only pass the focus on
        // again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (IsInDialog(dialog, GetFocus()) && GetFocus() != dialog) state->savedFocus = GetFocus();
        } else if (state->savedFocus && IsWindow(state->savedFocus)) {
            SetFocus(state->savedFocus);
        } else if (!IsInDialog(dialog, GetFocus())) {
            if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE)) SetFocus(first);
        }
        return 0;
    case WM_SETFOCUS:
        // The dialog does not keep the focus when a control can take it: the remembered one if it
        // still exists, otherwise the first tab stop.
        if (state && state->savedFocus && IsWindow(state->savedFocus))
            SetFocus(state->savedFocus);
        else if (HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE))
            SetFocus(first);
        return 0;
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(dialog, message, wParam, lParam);
}

HFONT MakeTemplateFont(const DialogTemplate& t, bool* own) {
    *own = false;
    if (t.fontPointSize == 0) return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    LOGFONTW lf{};
    // Points become pixels, rounded to nearest by adding half of 72: 8 points at 96 dpi give (768
    // + 36) / 72 = 11. The minus sign asks for character height rather than cell height.
    lf.lfHeight = -static_cast<LONG>((t.fontPointSize * CurrentDisplayProfile().dpi + 36) / 72);
    lf.lfWeight = t.fontWeight ? t.fontWeight : FW_NORMAL;
    lf.lfItalic = t.fontItalic ? 1 : 0;
    // A long face name is cut to leave room for the terminator, which the zeroed structure already
    // supplies.
    std::size_t n = std::min<std::size_t>(t.fontFace.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, t.fontFace.data(), n * sizeof(WCHAR));
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    *own = true;
    return font;
}

// The font's average character width and height, the measures of its dialog units.
void BaseUnitsOf(HFONT font, int* x, int* y) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    static constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    // The 52 letters are averaged with rounding: a width of 364 gives 364 / 26 = 14, then (14 + 1)
    // / 2 = 7. Both measures are kept at 1 or more.
    GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    *x = std::max<int>(1, (size.cx / 26 + 1) / 2);
    *y = std::max<int>(1, tm.tmHeight);
}

// Rounds halves away from zero, so signs mirror each other: 3 * 6 / 4 gives 5 and -3 * 6 / 4 gives
// -5. The product is 64-bit so that it cannot overflow before the division.
int MulDivRound(int value, int numerator, int denominator) {
    long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>(product >= 0 ? (product + denominator / 2) / denominator
                                         : -((-product + denominator / 2) / denominator));
}

// Horizontal units are quarters of baseX, vertical ones eighths of baseY. Sizes are converted
// apart from positions, so equal controls stay equal in pixels wherever they stand.
RECT MapUnits(int baseX, int baseY, int x, int y, int cx, int cy) {
    int left = MulDivRound(x, baseX, 4), top = MulDivRound(y, baseY, 8);
    return RECT{left, top, left + MulDivRound(cx, baseX, 4), top + MulDivRound(cy, baseY, 8)};
}

// A child's owner for a modal or owned dialog: its top-level window.
HWND TopLevelOf(HWND hwnd) {
    while (hwnd && (StyleOf(hwnd) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

// Builds the dialog hidden, fills it and sends WM_INITDIALOG; showing it is left to the caller.
// Null means that creation failed or that the window was destroyed during initialization, and
// *visible is then not set.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                        bool* visible) {
    EnsureSystemClasses();
    bool ownFont = false;
    HFONT font = MakeTemplateFont(t, &ownFont);
    int baseX = 0, baseY = 0;
    BaseUnitsOf(font, &baseX, &baseY);
    RECT place = MapUnits(baseX, baseY, t.x, t.y, t.cx, t.cy);
    const bool child = (t.style & WS_CHILD) != 0;
    const int width = place.right - place.left, height = place.bottom - place.top;
    int x = place.left, y = place.top;
    if (!child) {
        const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
        RECT ownerRect{0, 0, 0, 0};
        // Template positions count from the owner's corner, or from the screen's with DS_ABSALIGN.
        // Child dialogs skip this whole block because their coordinates are relative to the
        // parent.
        if (owner && !(t.style & DS_ABSALIGN)) GetWindowRect(owner, &ownerRect);
        x += ownerRect.left;
        y += ownerRect.top;
        if (t.style & DS_CENTER) {
            x = (screenW - width) / 2;
            y = (screenH - height) / 2;
        }
        // The lower bound is applied last, so a dialog too large for the screen starts at 0: with
        // a screen of 480 and a width of 600, min gives at most -120 and max lifts it to 0.
        x = std::max(0, std::min(x, screenW - width));
        y = std::max(0, std::min(y, screenH - height));
    }
    CDialogCreation creation{proc};
    HWND dialog = CreateWindowExW(t.exStyle, WC_DIALOG, t.caption.c_str(), t.style & ~WS_VISIBLE, x, y, width, height,
                                  owner, nullptr, instance, &creation);
    if (!dialog) {
        // Without a window there is no state to own the font, so it is deleted here. Once the
        // state holds it, WM_NCDESTROY does that, also when a control fails below.
        if (ownFont) DeleteObject(font);
        return nullptr;
    }
    CDialogState* state = DialogStateOf(dialog);
    state->font = font;
    state->ownFont = ownFont;
    state->baseX = baseX;
    state->baseY = baseY;
    for (const DialogControl& c : t.controls) {
        RECT r = MapUnits(baseX, baseY, c.x, c.y, c.cx, c.cy);
        HWND control = CreateWindowExW(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD, r.left,
                                       r.top, r.right - r.left, r.bottom - r.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(c.id)), instance, nullptr);
        if (!control) {
            // DestroyWindow may change the last error, so the reason for the failed control is
            // saved across it.
            DWORD error = GetLastError();
            DestroyWindow(dialog);
            SetLastError(error);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (c.textResourceId) {
            const DWORD type = c.style & SS_TYPEMASK;
            if (type == SS_BITMAP) {
                // The bitmap is recorded in the state because it must be deleted with the dialog.
                // Icons from LoadIconW are shared and are not recorded.
                if (HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(c.textResourceId))) {
                    state->bitmaps.push_back(bitmap);
                    SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
                }
            } else if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(c.textResourceId))) {
                SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
            }
        }
    }
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A TRUE answer asks for the default focus; FALSE means the procedure has placed it. The
    // procedure may also have destroyed the control or the dialog, hence the checks here and
    // below.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(first))
        FocusDialogControl(dialog, first);
    // This must come before the next use of state, which was freed if the dialog is gone.
    if (!IsWindow(dialog)) return nullptr;
    // Remembered so that activation, once the dialog is shown, returns to the control chosen
    // during initialization.
    if (IsInDialog(dialog, GetFocus()) && GetFocus() != dialog) state->savedFocus = GetFocus();
    ScrollDialogTo(dialog, 0);  // the bar of a dialog that scrolls
    *visible = (t.style & WS_VISIBLE) != 0;
    return dialog;
}

bool LoadTemplate(HINSTANCE instance, LPCWSTR name, DialogTemplate* out) {
    // Templates are found by numeric id only; a string name is refused.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    return LoadDialogTemplate(instance, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)), out);
}

INT_PTR RunModal(HWND dialog, HWND owner) {
    CDialogState* state = DialogStateOf(dialog);
    state->modal = true;
    // Only an owner that was enabled is disabled and later enabled again. An owner already
    // disabled, for instance by an outer modal dialog, stays that way.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    // EndDialog may already have been called during WM_INITDIALOG; the dialog is then never shown
    // and the loop does not run.
    if (!state->ended) {
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
    }
    MSG msg;
    bool quit = false;
    while (!state->ended && IsWindow(dialog)) {
        // WM_QUIT ends this loop but is meant for the whole thread, so it is noted and posted
        // again after the cleanup.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A handler may have destroyed the dialog and freed its state. Leaving here matters
        // because the loop condition reads state before it calls IsWindow.
        if (!IsWindow(dialog)) break;
        state = DialogStateOf(dialog);
    }
    // A dialog destroyed directly, or interrupted by WM_QUIT before EndDialog, yields 0.
    INT_PTR result = IsWindow(dialog) && state->ended ? state->result : 0;
    // The owner is enabled before the dialog goes away; a disabled owner could not take the
    // activation, which might then pass to an unrelated window.
    if (disableOwner) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (owner && IsWindow(owner)) SetForegroundWindow(owner);
    // The loop around this one ends too.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return result;
}

}  // namespace

void RegisterDialogClass() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DialogWindowProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = WC_DIALOG;
    RegisterClassW(&wc);
}

// The class check keeps another window's extra bytes from being taken for a state pointer. Null
// comes back for a dead handle, another class, or a dialog before WM_NCCREATE or after
// WM_NCDESTROY has done its work.
CDialogState* DialogStateOf(HWND dialog) {
    {
        auto& table = CWindowTable::Instance();
        std::lock_guard lock(table.Mutex());
        CWindowObject* window = table.Find(dialog);
        if (!window || !WideEqualNoCase(window->windowClass->name, WC_DIALOG)) return nullptr;
    }
    return reinterpret_cast<CDialogState*>(GetWindowLongPtrW(dialog, kDialogStateIndex));
}

bool IsInDialog(HWND dialog, HWND window) {
    // The climb stops at the first window without WS_CHILD, so a popup merely owned by the dialog
    // is not part of it. The dialog itself counts as inside.
    for (HWND w = window; w; w = (StyleOf(w) & WS_CHILD) ? GetParent(w) : nullptr)
        if (w == dialog) return true;
    return false;
}

void FocusDialogControl(HWND dialog, HWND control) {
    // Controls that report DLGC_HASSETSEL, such as edit fields, get all their text selected, so
    // typing replaces it.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    KeepInView(dialog, control);
}

}  // namespace zep::ui

using namespace zep::ui;

// Offers each message to the procedure first and falls back to DefaultDialogHandling. A handled
// message normally answers through DWLP_MSGRESULT, because the return value only says that it was
// handled; some messages return their answer directly.
extern "C" LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC))) {
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        // FALSE from WM_INITDIALOG: the procedure has set the focus itself.
        if (message == WM_INITDIALOG) return handled;
        if (handled) {
            if (DialogProcAnswersDirectly(message)) return handled;
            return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        }
        if (DialogProcAnswersDirectly(message) && message != WM_INITDIALOG) return DefaultDialogHandling(dialog, message, wParam, lParam);
    }
    // Without a procedure nobody has placed the focus, so TRUE lets CreateFromTemplate put it on
    // the first tab stop.
    if (message == WM_INITDIALOG) return TRUE;
    return DefaultDialogHandling(dialog, message, wParam, lParam);
}

// A template that cannot be loaded gives -1, as does a failed creation, which keeps failure apart
// from the 0 of a dialog destroyed without EndDialog.
extern "C" INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    zep::DialogTemplate t;
    if (!LoadTemplate(instance, templateName, &t)) return -1;
    return zep::DialogBoxFromTemplate(instance, t, owner, proc, param);
}

extern "C" HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                                   LPARAM param) {
    zep::DialogTemplate t;
    if (!LoadTemplate(instance, templateName, &t)) return nullptr;
    return zep::CreateDialogFromTemplate(instance, t, owner, proc, param);
}

// Only marks the dialog as ended and hides it. RunModal destroys it after the current message
// returns, so the procedure can go on using the window; a modeless dialog is left hidden, not
// destroyed.
extern "C" BOOL EndDialog(HWND dialog, INT_PTR result) {
    CDialogState* state = DialogStateOf(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    ShowWindow(dialog, SW_HIDE);
    // Wakes the modal loop also when this came inside a sent message.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

extern "C" BOOL MapDialogRect(HWND dialog, RECT* rect) {
    CDialogState* state = DialogStateOf(dialog);
    if (!state || !rect) {
        SetLastError(state ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Each edge is converted on its own, unlike in MapUnits, so results can differ by a pixel:
    // with baseX 7, left 3 and right 6 become 5 and 11, while x 3 with cx 3 ends at 10.
    rect->left = MulDivRound(rect->left, state->baseX, 4);
    rect->right = MulDivRound(rect->right, state->baseX, 4);
    rect->top = MulDivRound(rect->top, state->baseY, 8);
    rect->bottom = MulDivRound(rect->bottom, state->baseY, 8);
    return TRUE;
}

// Measures the system font, not the font of a particular dialog; the width is in the low word, the
// height in the high word.
extern "C" LONG GetDialogBaseUnits() {
    int x = 0, y = 0;
    BaseUnitsOf(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &x, &y);
    return static_cast<LONG>(MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

namespace zep {

INT_PTR DialogBoxFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC proc,
                              LPARAM param) {
    // A modal dialog must block the whole window its caller sits in, so a child is replaced by its
    // top-level window before RunModal disables it.
    owner = TopLevelOf(owner);
    bool visible = false;
    HWND window = CreateFromTemplate(instance, dialog, owner, proc, param, &visible);
    if (!window) return -1;
    return RunModal(window, owner);
}

// The owner is passed on unchanged, since a WS_CHILD template needs that very window as its
// parent. WS_VISIBLE takes effect only here, after initialization; a modal dialog is shown without
// regard to it.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialog, HWND owner, DLGPROC proc,
                              LPARAM param) {
    bool visible = false;
    HWND window = CreateFromTemplate(instance, dialog, owner, proc, param, &visible);
    if (window && visible) ShowWindow(window, SW_SHOW);
    return window;
}

}  // namespace zep
