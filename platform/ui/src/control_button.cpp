// The "BUTTON" class: push and default push buttons, check boxes and radio buttons (automatic
// or not, radio buttons clearing the others of their group), three-state boxes and group boxes.
#include <algorithm>

#include "control_common.h"
#include "zep/display.h"
#include "zep/input.h"

namespace zep::ui {
namespace {

// The manual and the automatic styles both count, since both keep a check state; Click alone
// treats them differently.
bool IsCheckType(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadioType(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsPushType(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }

// A filled disc of diameter d with its top left at (x, y).
void FillDisc(HDC dc, int x, int y, int d, COLORREF color) {
    // Each row is sampled at its centre and filled as one strip. With d = 10 the radius is 5: row
    // 0 lies 4.5 above the centre, the root of 25 - 20.25 is about 2.18, which rounds to 2, so the
    // strip runs from x + 3 up to x + 7.
    const double r = d / 2.0;
    for (int row = 0; row < d; ++row) {
        double dy = row + 0.5 - r;
        double half = r * r - dy * dy;
        if (half <= 0) continue;
        int w = static_cast<int>(__builtin_sqrt(half) + 0.5);
        int cx = x + d / 2;
        FillSolid(dc, {cx - w, y + row, cx + w + (d % 2), y + row + 1}, color);
    }
}

// The state behind one button window, made and freed by StateProc. Messages change the flags and
// ask for a redraw; Paint then draws from the flags alone. The mouse, the space key and BM_CLICK
// all end in Click, so the check changes and the parent hears of it in one place.
class CButton {
public:
    CButton(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        // Read afresh for each message because BM_SETSTYLE can turn one kind of button into
        // another during the window's life.
        const DWORD type = StyleOf(hwnd_) & BS_TYPEMASK;
        switch (message) {
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(static_cast<DWORD_PTR>(lParam))) Redraw();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SETTEXT: {
            // The default procedure keeps the text and Paint reads it back through WindowText, so
            // the redraw has to come after this call.
            LRESULT done = DefWindowProcW(hwnd_, message, wParam, lParam);
            Redraw();
            return done;
        }
        case WM_ENABLE:
            Redraw();
            return 0;
        case WM_NCHITTEST:
            // A group box lies around other controls; the transparent answer passes the stylus on
            // to the window beneath it.
            return type == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
        case WM_GETDLGCODE:
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            // RadioGroupOf relies on this answer too: it recognises the members of a group by
            // DLGC_RADIOBUTTON.
            if (IsRadioType(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            return DLGC_BUTTON;
        case BM_GETCHECK:
            return IsCheckType(type) || IsRadioType(type) ? static_cast<LRESULT>(check_) : 0;
        case BM_SETCHECK:
            if (!IsCheckType(type) && !IsRadioType(type)) return 0;
            SetCheck(wParam);
            return 0;
        case BM_GETSTATE:
            // The check state (0 to 2) fits in the two lowest bits, below the pushed and focus
            // bits, so the three parts can be joined with OR.
            return static_cast<LRESULT>(check_) | (pushed_ ? BST_PUSHED : 0) | (focused_ ? BST_FOCUS : 0);
        case BM_SETSTATE:
            if (pushed_ != (wParam != 0)) {
                pushed_ = wParam != 0;
                Redraw();
            }
            return 0;
        case BM_SETSTYLE:
            // The button's own styles are the low 16 bits. The high half holds the window styles,
            // such as visible and disabled, and has to survive the change.
            SetWindowLongW(hwnd_, GWL_STYLE,
                           static_cast<LONG>((StyleOf(hwnd_) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF)));
            if (LOWORD(static_cast<DWORD_PTR>(lParam))) Redraw();
            return 0;
        case BM_SETIMAGE: {
            // The old handle goes back to the caller and is not deleted here, so the control does
            // not own its images.
            HANDLE previous = image_;
            image_ = reinterpret_cast<HANDLE>(lParam);
            imageKind_ = wParam;
            Redraw();
            return reinterpret_cast<LRESULT>(previous);
        }
        case BM_GETIMAGE:
            // An image is given out only under the kind it was set with; asking for an icon while
            // a bitmap is set answers 0.
            return imageKind_ == wParam ? reinterpret_cast<LRESULT>(image_) : 0;
        case BM_CLICK:
            if (type != BS_GROUPBOX && IsWindowEnabled(hwnd_)) Click(type);
            return 0;
        case WM_SETFOCUS:
            focused_ = true;
            Redraw();
            if (StyleOf(hwnd_) & BS_NOTIFY) NotifyParent(hwnd_, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // A press under way is dropped along with the focus. If spaceDown_ or tracking_ stayed
            // set, a later key or stylus release would count as a click.
            focused_ = false;
            tracking_ = false;
            spaceDown_ = false;
            pushed_ = false;
            Redraw();
            if (StyleOf(hwnd_) & BS_NOTIFY) NotifyParent(hwnd_, BN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                spaceDown_ = true;
                pushed_ = true;
                Redraw();
            }
            return 0;
        case WM_KEYUP:
            // The release clicks only when the key also went down here, so a space pressed in
            // another control and let go in this one does nothing.
            if (wParam == VK_SPACE && spaceDown_) {
                spaceDown_ = false;
                pushed_ = false;
                Redraw();
                Click(type);
            }
            return 0;
        case WM_LBUTTONDOWN:
            if (type == BS_GROUPBOX || !IsWindowEnabled(hwnd_)) return 0;
            SetFocus(hwnd_);
            tracking_ = true;
            pushed_ = true;
            Redraw();
            return 0;
        case WM_MOUSEMOVE:
            // While the press is tracked, the button looks released as soon as the stylus leaves
            // it and pressed again when it returns. Redrawing on a change alone avoids a repaint
            // for each move.
            if (tracking_ && pushed_ != Inside(lParam)) {
                pushed_ = !pushed_;
                Redraw();
            }
            return 0;
        case WM_LBUTTONUP:
            if (!tracking_) return 0;
            // The press is over before Click runs, because Click calls out to the parent, whose
            // handler may send this button further messages.
            tracking_ = false;
            pushed_ = false;
            Redraw();
            if (Inside(lParam)) Click(type);
            return 0;
        case WM_ERASEBKGND:
            // Paint fills the whole client area itself, so erasing it first would only add
            // flicker.
            return 1;
        case WM_PAINT:
            Paint(type);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        }
    }

private:
    void Redraw() { InvalidateRect(hwnd_, nullptr, TRUE); }

    bool Inside(LPARAM lParam) const {
        RECT client;
        GetClientRect(hwnd_, &client);
        // The qualified name is needed: the member function of the same name hides the free one.
        return zep::ui::Inside(client, PointOf(lParam));
    }

    void SetCheck(WPARAM check) {
        const DWORD type = StyleOf(hwnd_) & BS_TYPEMASK;
        // Only the three-state types may hold the indeterminate value; for the others a check of 2
        // or more becomes BST_CHECKED.
        WPARAM most = type == BS_3STATE || type == BS_AUTO3STATE ? BST_INDETERMINATE : BST_CHECKED;
        check = std::min(check, most);
        if (check_ == check) return;
        check_ = check;
        Redraw();
    }

    // The check changes first and BN_CLICKED goes out last, so a parent that asks for BM_GETCHECK
    // in its handler gets the new state. The types that are not automatic keep their check and
    // just notify; the parent sets it.
    void Click(DWORD type) {
        HWND self = hwnd_;
        if (type == BS_AUTOCHECKBOX) SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        // Steps from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
        if (type == BS_AUTO3STATE) SetCheck((check_ + 1) % 3);
        if (type == BS_AUTORADIOBUTTON) {
            SetCheck(BST_CHECKED);
            for (HWND other : RadioGroupOf(self))
                if (other != self) SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        NotifyParent(self, BN_CLICKED);
    }

    // The radio buttons of this button's group: its siblings from the one with WS_GROUP before
    // it up to the next with WS_GROUP.
    std::vector<HWND> RadioGroupOf(HWND self) {
        // Take the siblings A, B, C, D with WS_GROUP on A and D. For C the walk back stops at A
        // and the walk forward stops before D, which gives A, B and C. Without any WS_GROUP the
        // group reaches to the ends of the list.
        std::vector<HWND> siblings = ChildrenOf(GetParent(self));
        auto at = std::find(siblings.begin(), siblings.end(), self);
        if (at == siblings.end()) return {};
        auto first = at;
        while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
        // Starts one past the button, so that its own WS_GROUP, when it is the first of the group,
        // does not end the group at once.
        auto last = at + 1;
        while (last != siblings.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
        std::vector<HWND> group;
        for (auto it = first; it != last; ++it)
            if (SendMessageW(*it, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) group.push_back(*it);
        return group;
    }

    void Paint(DWORD type) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        if (!dc) return;
        RECT client;
        GetClientRect(hwnd_, &client);
        // A check box or radio button with BS_PUSHLIKE takes the push button's drawing and shows
        // its check by staying down.
        const bool push = IsPushType(type) || (StyleOf(hwnd_) & BS_PUSHLIKE);
        // Also selects the font, which the text measuring and drawing below depend on. The push
        // branch fills with system colours and leaves the brush unused.
        HBRUSH brush = PrepareControlDC(hwnd_, dc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, font_);
        std::u16string text = WindowText(hwnd_);
        const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
        const COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        if (push) {
            const bool down = pushed_ || ((StyleOf(hwnd_) & BS_PUSHLIKE) && check_ == BST_CHECKED);
            FillSolid(dc, client, GetSysColor(down ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
            bool strong = type == BS_DEFPUSHBUTTON || focused_;
            FrameRect(dc, client, GetSysColor(COLOR_WINDOWFRAME), strong ? 2 : 1);
            SetTextColor(dc, down ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
            // A BS_ICON or BS_BITMAP push button shows its image in place of its text.
            if ((StyleOf(hwnd_) & (BS_ICON | BS_BITMAP)) && image_)
                DrawImage(dc, image_, imageKind_, client, true);
            else
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client,
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        } else if (type == BS_GROUPBOX) {
            FillRect(dc, &client, brush);
            TEXTMETRICW tm{};
            GetTextMetricsW(dc, &tm);
            // The top edge runs through the middle of the caption's line: with a text height of 16
            // it is drawn 8 pixels down.
            RECT frame{client.left, client.top + tm.tmHeight / 2, client.right, client.bottom};
            FrameRect(dc, frame, GetSysColor(COLOR_BTNSHADOW), 1);
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            if (!text.empty()) {
                // Clears a gap in the frame behind the caption. The gap starts at 6 and ends at 10
                // + the text's width; the text starts at 8, which leaves 2 pixels free on either
                // side.
                RECT label{client.left + 6, client.top, client.left + 10 + size.cx, client.top + tm.tmHeight};
                FillRect(dc, &label, brush);
                label.left += 2;
                SetTextColor(dc, ink);
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_SINGLELINE);
            }
        } else {
            FillRect(dc, &client, brush);
            // The box shrinks with a control that is lower than the scaled 13 pixels, so it is not
            // cut off.
            const int box = std::min<int>(ScaleToDisplay(13), client.bottom - client.top);
            const bool leftText = (StyleOf(hwnd_) & BS_LEFTTEXT) != 0;
            const int bx = leftText ? client.right - box : client.left;
            const int by = (client.bottom - box) / 2;
            const COLORREF face = GetSysColor(pushed_ || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
            if (IsRadioType(type)) {
                FillDisc(dc, bx, by, box, ink);
                // The second disc is 2 smaller and set in by 1, so a ring of the ink colour
                // remains from the first.
                FillDisc(dc, bx + 1, by + 1, box - 2, face);
                // For a box of 13, box / 4 is 3: the dot starts 4 pixels in and is 5 wide, leaving
                // 4 on the far side.
                if (check_) FillDisc(dc, bx + box / 4 + 1, by + box / 4 + 1, box - 2 * (box / 4) - 2, ink);
            } else {
                FillSolid(dc, {bx, by, bx + box, by + box}, face);
                FrameRect(dc, {bx, by, bx + box, by + box}, ink, 1);
                if (check_) DrawCheck(dc, bx, by, box, check_ == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : ink);
            }
            const int gap = box + ScaleToDisplay(4);
            RECT label{leftText ? client.left : client.left + gap, client.top, leftText ? client.right - gap : client.right,
                       client.bottom};
            SetTextColor(dc, ink);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            if (focused_ && !text.empty()) {
                // DT_CALCRECT overwrites the rectangle it is given, so a copy is measured. The
                // vertical position is then worked out by hand to match the centred text.
                RECT measure = label;
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure,
                          DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
                int height = measure.bottom - measure.top;
                int top = (client.bottom - height) / 2;
                RECT focus{label.left - 1, top - 1, std::min<LONG>(measure.right + 1, label.right), top + height + 1};
                FrameRect(dc, focus, GetSysColor(COLOR_HIGHLIGHT), 1);
            }
        }
        EndPaint(hwnd_, &ps);
    }

    // A tick of two strokes inside the box.
    static void DrawCheck(HDC dc, int x, int y, int box, COLORREF color) {
        HPEN pen = CreatePen(PS_SOLID, std::max(1, box / 7), color);
        HGDIOBJ old = SelectObject(dc, pen);
        // For a box of 13 the points are (3, 6), (5, 9) and (9, 3): a short stroke down and a long
        // one up.
        POINT points[3] = {{x + box / 4, y + box / 2}, {x + box * 2 / 5, y + box * 3 / 4}, {x + box * 3 / 4, y + box / 4}};
        Polyline(dc, points, 3);
        // The pen has to leave the DC before it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }

    HWND hwnd_;
    HFONT font_ = nullptr;
    WPARAM check_ = BST_UNCHECKED;
    bool pushed_ = false;
    bool focused_ = false;
    // True from a stylus press on the button until its release or the loss of the focus.
    bool tracking_ = false;
    bool spaceDown_ = false;
    HANDLE image_ = nullptr;
    WPARAM imageKind_ = IMAGE_BITMAP;
};

}  // namespace

// StateProc gives each window of the class its own CButton and passes its messages to Handle.
void RegisterButtonClass() { RegisterControlClass(WC_BUTTON, &StateProc<CButton>); }

}  // namespace zep::ui
