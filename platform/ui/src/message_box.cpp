// Message boxes: a dialog laid out for its text, with a painted icon and a row of buttons.
#include <algorithm>
#include <string>
#include <vector>

#include "control_common.h"
#include "zep/display.h"
#include "zep/message_box.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

// Both ids lie outside the ids that ButtonsOf lists, so HasButton rejects them as answers. BoxProc
// finds the control to colour by the caption's id.
constexpr int kCaptionId = 0xFF00;
constexpr int kTextId = 0xFF01;

struct CButtonSpec {
    int id;
    const char16_t* text;
};

// Expects flags already masked with MB_TYPEMASK; an unlisted type gives OK alone. The order is the
// order on screen, and the default button is chosen by its index here. Layout and HasButton both
// read this list, so the buttons shown and the answers accepted agree.
std::vector<CButtonSpec> ButtonsOf(UINT type) {
    switch (type) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
    }
}

// Lives on MessageBoxW's stack while the modal dialog runs; the dialog keeps only a pointer to it.
struct CBox {
    std::u16string text;
    std::u16string caption;
    UINT flags;
    HFONT bold = nullptr;
};

int S(int length96) { return ScaleToDisplay(length96); }

// Wraps the text at the given width and returns the size it takes; Layout uses only the height.
SIZE MeasureText(const std::u16string& text, int width) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    RECT r{0, 0, width, 0};
    // DT_CALCRECT measures without drawing. DT_NOPREFIX matches the text control's SS_NOPREFIX, so
    // an ampersand counts as a visible character in both.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    ReleaseDC(nullptr, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The icon: a disc of the kind's colour with its mark.
void PaintIcon(HDC dc, UINT icon, int x, int y, int size, HFONT bold) {
    // The defaults serve the information icon and any kind not named below; the question mark
    // changes only the glyph.
    COLORREF disc = RGB(0, 64, 192), mark = RGB(255, 255, 255);
    const char16_t* glyph = u"i";
    if (icon == MB_ICONHAND) disc = RGB(208, 0, 0), glyph = u"\u00D7";
    if (icon == MB_ICONQUESTION) glyph = u"?";
    if (icon == MB_ICONEXCLAMATION) disc = RGB(240, 192, 0), mark = RGB(0, 0, 0), glyph = u"!";
    const double r = size / 2.0;
    for (int row = 0; row < size; ++row) {
        // Measured at the middle of the pixel row. With size 32, r is 16: row 0 has dy -15.5 and
        // half 4, a strip 8 wide, and row 15 has dy -0.5 and half 16, the full 32.
        double dy = row + 0.5 - r;
        int half = static_cast<int>(__builtin_sqrt(std::max(0.0, r * r - dy * dy)) + 0.5);
        FillSolid(dc, {x + size / 2 - half, y + row, x + size / 2 + half, y + row + 1}, disc);
    }
    SelectObject(dc, bold);
    SetTextColor(dc, mark);
    SetBkMode(dc, TRANSPARENT);
    RECT box{x, y, x + size, y + size};
    DrawTextW(dc, glyph, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void Layout(HWND dialog, CBox& box) {
    const int margin = S(8), gap = S(6);
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // Keeps a strip of S(4) free on either side of a narrow screen. Unscaled, a screen 240 wide
    // allows 232, so the box gets its 228.
    const int width = std::min(screenW - 2 * S(4), S(228));
    const UINT icon = box.flags & MB_ICONMASK;
    const int iconSize = icon ? GetSystemMetrics(SM_CXICON) : 0;
    const int textLeft = margin + (icon ? iconSize + gap : 0);
    const int captionHeight = S(20);
    // Measured before anything is placed, because the height of the box follows from the wrapped
    // text.
    SIZE text = MeasureText(box.text, width - textLeft - margin);
    const auto buttons = ButtonsOf(box.flags & MB_TYPEMASK);
    const int buttonW = S(56), buttonH = S(22);
    const int bodyHeight = std::max<int>(text.cy, iconSize);
    int height = captionHeight + margin + bodyHeight + margin + buttonH + margin;
    height = std::min(height, screenH);
    const int x = (screenW - width) / 2, y = std::max(0, (screenH - height) / 2);
    MoveWindow(dialog, x, y, width, height, TRUE);

    auto make = [&](const char16_t* cls, const char16_t* title, DWORD style, int id, RECT r) {
        HWND child = CreateWindowExW(0, cls, title, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                     r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                                     nullptr, nullptr);
        return child;
    };
    make(WC_STATIC, box.caption.c_str(), SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE, kCaptionId,
         {1, 1, width - 1, captionHeight});  // inside the box's frame
    SendDlgItemMessageW(dialog, kCaptionId, WM_SETFONT, reinterpret_cast<WPARAM>(box.bold), FALSE);
    const int bodyTop = captionHeight + margin;
    // The text is centred against the icon: a 17 high text in a 32 high body runs from 7 to 24. A
    // text taller than the icon sets the body height itself and starts at its top.
    make(WC_STATIC, box.text.c_str(), SS_LEFT | SS_NOPREFIX, kTextId,
         {textLeft, bodyTop + (bodyHeight - text.cy) / 2, width - margin, bodyTop + (bodyHeight + text.cy) / 2});

    const int count = static_cast<int>(buttons.size());
    // Unscaled, three buttons take 3 * 56 + 2 * 6 = 180; in a box 228 wide they start at 24, 86
    // and 148.
    const int row = count * buttonW + (count - 1) * gap;
    // Counted up from the limited height, so the buttons stay inside the box when a long text
    // reaches the screen's height.
    const int top = height - margin - buttonH;
    // MB_DEFBUTTON2 gives index 1. An index past the last button, such as MB_DEFBUTTON3 with Yes
    // and No, falls back to the first.
    UINT defIndex = (box.flags & MB_DEFMASK) >> 8;
    if (defIndex >= buttons.size()) defIndex = 0;
    HWND focus = nullptr;
    for (int i = 0; i < count; ++i) {
        const int left = (width - row) / 2 + i * (buttonW + gap);
        const bool isDefault = static_cast<UINT>(i) == defIndex;
        HWND button = make(WC_BUTTON, buttons[i].text,
                           (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0),
                           buttons[i].id, {left, top, left + buttonW, top + buttonH});
        if (isDefault) focus = button;
    }
    if (focus) {
        // The dialog needs the default id for Enter as well as the focus; the button style alone
        // only changes the look.
        SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(focus)), 0);
        SetFocus(focus);
    }
}

bool HasButton(UINT flags, int id) {
    for (const CButtonSpec& b : ButtonsOf(flags & MB_TYPEMASK))
        if (b.id == id) return true;
    return false;
}

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored it, so the cases that may run earlier check it first.
    auto* box = reinterpret_cast<CBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        box = reinterpret_cast<CBox*>(lParam);
        // Stored before Layout, whose window calls can bring messages back to this procedure.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        Layout(dialog, *box);
        return FALSE;  // the default button has the focus
    case WM_COMMAND: {
        if (!box || HIWORD(wParam) != BN_CLICKED) return FALSE;
        int id = LOWORD(wParam);
        // Escape: Cancel where there is one, OK for a box with OK alone.
        if (id == IDCANCEL && !HasButton(box->flags, IDCANCEL)) {
            // Without a Cancel button, a type such as Yes/No has no answer that Escape could stand
            // for, so the key is swallowed and the box stays open.
            if ((box->flags & MB_TYPEMASK) != MB_OK) return TRUE;
            id = IDOK;
        }
        // Ends only with the id of a button in the box; that id becomes MessageBoxW's result.
        if (HasButton(box->flags, id)) EndDialog(dialog, id);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // The message text keeps the default colours; only the caption strip is painted as a title
        // bar.
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kCaptionId)) return FALSE;
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_CAPTIONTEXT));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_ACTIVECAPTION));
    case WM_PAINT: {
        if (!box) return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        if (dc) {
            RECT client;
            GetClientRect(dialog, &client);
            FrameRect(dc, client, GetSysColor(COLOR_WINDOWFRAME), 1);
            // The position repeats margin and captionHeight from Layout, so a change to either
            // there must be made here too.
            if (UINT icon = box->flags & MB_ICONMASK)
                PaintIcon(dc, icon, S(8), S(20) + S(8), GetSystemMetrics(SM_CXICON), box->bold);
            EndPaint(dialog, &ps);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace
}  // namespace zep::ui

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    using namespace zep::ui;
    CBox box{text ? text : u"", caption ? caption : u"Error", flags};
    LOGFONTW lf{};
    lf.lfHeight = -S(12);
    lf.lfWeight = FW_BOLD;
    box.bold = CreateFontIndirectW(&lf);
    zep::DialogTemplate t;
    // There is no WS_CAPTION: the title strip is the static control that Layout makes.
    t.style = WS_POPUP | DS_MODALFRAME;
    t.exStyle = (flags & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
    t.caption = box.caption;
    SetLastError(0);
    INT_PTR answer = zep::DialogBoxFromTemplate(nullptr, t, owner, &BoxProc, reinterpret_cast<LPARAM>(&box));
    // The caption control and PaintIcon use the font while the dialog is up, so it goes only after
    // the dialog has returned.
    if (box.bold) DeleteObject(box.bold);
    // A negative answer means the dialog failed and is reported as 0, which is no button's id.
    return answer < 0 ? 0 : static_cast<int>(answer);
}
