// The "STATIC" class: text (left, centred, right), an icon or a bitmap; SS_NOTIFY reports taps.
#include "control_common.h"

namespace zep::ui {
namespace {

// Shows a text, an icon or a bitmap in a child window and, with SS_NOTIFY, tells the parent about
// clicks and enabling. Messages that change the font, image or text store the new value and
// invalidate the window, and the next WM_PAINT draws from that state and the current style bits.
// Font and image handles are only borrowed: nothing in the class deletes them, so they must
// outlive their use here.
class CStatic {
public:
    CStatic(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            // The low word of lParam is the sender's redraw flag.
            if (LOWORD(static_cast<DWORD_PTR>(lParam))) InvalidateRect(hwnd_, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SETTEXT: {
            // The default procedure stores the text first; painting later reads it back from the
            // window.
            LRESULT done = DefWindowProcW(hwnd_, message, wParam, lParam);
            InvalidateRect(hwnd_, nullptr, TRUE);
            return done;
        }
        case WM_ENABLE:
            InvalidateRect(hwnd_, nullptr, TRUE);
            if (StyleOf(hwnd_) & SS_NOTIFY) NotifyParent(hwnd_, wParam ? STN_ENABLE : STN_DISABLE);
            return 0;
        case STM_SETICON:
            return SetImage(IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
        case STM_GETICON:
            return kind_ == IMAGE_ICON ? reinterpret_cast<LRESULT>(image_) : 0;
        case STM_SETIMAGE:
            if (wParam != IMAGE_ICON && wParam != IMAGE_BITMAP) return 0;
            return SetImage(wParam, reinterpret_cast<HANDLE>(lParam));
        case STM_GETIMAGE:
            return kind_ == wParam ? reinterpret_cast<LRESULT>(image_) : 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_LBUTTONUP:
            // One comparison tests both that SS_NOTIFY is set and that WS_DISABLED is clear.
            if ((StyleOf(hwnd_) & (SS_NOTIFY | WS_DISABLED)) == SS_NOTIFY) NotifyParent(hwnd_, STN_CLICKED);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        }
    }

private:
    LRESULT SetImage(WPARAM kind, HANDLE image) {
        // The old handle is returned only if it is of the same kind. Replacing a bitmap with an
        // icon returns 0, so a caller that must free the bitmap has to fetch it beforehand.
        HANDLE previous = kind_ == kind ? image_ : nullptr;
        kind_ = kind;
        image_ = image;
        InvalidateRect(hwnd_, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }

    void Paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        if (!dc) return;
        RECT client;
        GetClientRect(hwnd_, &client);
        HBRUSH brush = PrepareControlDC(hwnd_, dc, WM_CTLCOLORSTATIC, font_);
        // Fills the whole client area, which is why WM_ERASEBKGND can report the erase as done.
        // Types not handled below show just this background.
        FillRect(dc, &client, brush);
        const DWORD style = StyleOf(hwnd_);
        const DWORD type = style & SS_TYPEMASK;
        if (type == SS_ICON || type == SS_BITMAP) {
            DrawImage(dc, image_, kind_, client, (style & SS_CENTERIMAGE) != 0);
        } else if (type <= SS_RIGHT || type == SS_LEFTNOWORDWRAP) {
            std::u16string text = WindowText(hwnd_);
            UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
            if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
            // DT_VCENTER works only together with DT_SINGLELINE, so word breaking has to go.
            if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
        }
        EndPaint(hwnd_, &ps);
    }

    HWND hwnd_;
    HFONT font_ = nullptr;
    HANDLE image_ = nullptr;
    WPARAM kind_ = IMAGE_BITMAP;
};

}  // namespace

void RegisterStaticClass() { RegisterControlClass(WC_STATIC, &StateProc<CStatic>); }

}  // namespace zep::ui
