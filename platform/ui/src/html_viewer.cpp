// The HTML viewer window "DISPLAYCLASS": source in pieces, laid out at the end of the source,
// scrolled by keys, taps and its scroll bar, links reported to the parent as NM_HOTSPOT.
#include "html_viewer.h"

#include <algorithm>
#include <new>

#include "control_common.h"
#include "zep/controls.h"
#include "zep/display.h"
#include "zep/htmlctrl.h"
#include "zep/input.h"
#include "zep/paint.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

CHtmlViewer* ViewerOf(HWND hwnd) { return reinterpret_cast<CHtmlViewer*>(GetWindowLongPtrW(hwnd, 0)); }

// A dotted frame: every other pixel of the rectangle's edge.
void DottedFrame(HDC dc, const RECT& r, COLORREF color) {
    for (LONG x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, color);
        SetPixel(dc, x, r.bottom - 1, color);
    }
    for (LONG y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, color);
        SetPixel(dc, r.right - 1, y, color);
    }
}

// Messages whose lParam points at the sender's text.
bool CarriesText(UINT message) { return message == DTM_ADDTEXT || message == DTM_ADDTEXTW; }

}  // namespace

LRESULT CHtmlViewer::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        // A pointer from another process means nothing here (the system's own pointer messages
        // never come from another process).
        if (CarriesText(message) && MessageFromOtherProcess()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new CHtmlViewer(hwnd)));
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        CHtmlViewer* viewer = ViewerOf(hwnd);
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, 0, 0);
            delete viewer;
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        if (viewer) return viewer->Handle(message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CHtmlViewer::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        GetClientRect(hwnd_, &client_);
        return 0;
    case WM_GETDLGCODE:
        return DialogCode(reinterpret_cast<const MSG*>(lParam));
    case DTM_ADDTEXTW:
        return AddText(lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string_view(),
                       wParam != 0);
    case DTM_ADDTEXT: {
        std::u16string wide = lParam ? AnsiToWide(reinterpret_cast<LPCSTR>(lParam)) : std::u16string();
        return AddText(wide, wParam != 0);
    }
    case DTM_ENDOFSOURCE:
        EndOfSource();
        return TRUE;
    case DTM_CLEAR:
        Clear();
        return TRUE;
    case WM_SETTEXT:
        // The whole page at once; the empty text leaves it empty.
        Clear();
        DefWindowProcW(hwnd_, message, wParam, lParam);
        if (!AddText(lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string_view(), false))
            return FALSE;
        EndOfSource();
        return TRUE;
    case WM_SIZE: {
        // The scroll bar coming or going sizes the client area too; only a new window size
        // lays the page out again.
        GetClientRect(hwnd_, &client_);
        RECT window;
        GetWindowRect(hwnd_, &window);
        if (!layingOut_ && (window.right - window.left != laidOutFor_.cx || window.bottom - window.top != laidOutFor_.cy))
            Relayout();
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    }
    case WM_VSCROLL:
        OnScroll(LOWORD(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
    case WM_PAINT:
        Paint();
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        OnKey(static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN: {
        POINT p = PointOf(lParam);
        OnButtonDown(p.x, p.y);
        return 0;
    }
    case WM_LBUTTONUP: {
        POINT p = PointOf(lParam);
        OnButtonUp(p.x, p.y);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

bool CHtmlViewer::AddText(std::u16string_view text, bool plain) {
    if (page_.Append(text, plain)) return true;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

void CHtmlViewer::Clear() {
    page_.Clear();
    top_ = 0;
    focus_ = pressed_ = -1;
    Relayout();
}

void CHtmlViewer::EndOfSource() {
    top_ = 0;
    focus_ = pressed_ = -1;
    RECT window;
    GetWindowRect(hwnd_, &window);
    page_.Build(window.right - window.left, window.bottom - window.top);
    Relayout();
    // A Smartphone has no stylus: the first link in view has the focus from the start.
    if (IsSmartphone()) focus_ = FirstLinkInView();
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CHtmlViewer::Relayout() {
    RECT window;
    GetWindowRect(hwnd_, &window);
    const int width = window.right - window.left, height = window.bottom - window.top;
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    layingOut_ = true;
    laidOutFor_ = {width, height};
    bool needsBar = false;
    if (page_.Built()) {
        page_.Layout(width, height);
        // Too long for the view: laid out again beside the scroll bar.
        if (page_.Height() > height && width > barWidth) {
            needsBar = true;
            page_.Layout(width - barWidth, height);
        }
    }
    top_ = std::clamp(top_, 0, std::max(0, page_.Height() - height));
    // The window's own scroll bar: it shows while the page is longer than the view.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, needsBar ? page_.Height() - 1 : 0,
                    static_cast<UINT>(height), top_, 0};
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    layingOut_ = false;
    GetClientRect(hwnd_, &client_);
    if (focus_ >= static_cast<int>(page_.Links().size())) focus_ = -1;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CHtmlViewer::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    const int width = client_.right - client_.left, height = ViewHeight();
    // Drawn off screen first, so that a repaint never shows a half-drawn page.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, std::max(width, 1), std::max(height, 1)) : nullptr;
    if (!bitmap) {
        if (memory) DeleteDC(memory);
        EndPaint(hwnd_, &ps);
        return;
    }
    HGDIOBJ previous = SelectObject(memory, bitmap);
    FillRect(memory, &client_, GetSysColorBrush(COLOR_WINDOW));
    page_.Draw(memory, top_, client_);
    if (focus_ >= 0 && GetFocus() == hwnd_) {
        for (RECT box : page_.Links()[static_cast<std::size_t>(focus_)].boxes) {
            box = {box.left, box.top - top_, box.right, box.bottom - top_};
            DottedFrame(memory, box, GetSysColor(COLOR_WINDOWTEXT));
        }
    }
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(hwnd_, &ps);
}

int CHtmlViewer::LineStep() const { return std::max(1, ScaleToDisplay(14)); }

int CHtmlViewer::PageStep() const { return std::max(LineStep(), ViewHeight() - LineStep()); }

void CHtmlViewer::ScrollTo(int top) {
    top = std::clamp(top, 0, MaxTop());
    if (top == top_) return;
    top_ = top;
    SetScrollPos(hwnd_, SB_VERT, top_, TRUE);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CHtmlViewer::OnScroll(WORD request) {
    switch (request) {
    case SB_LINEUP: ScrollTo(top_ - LineStep()); break;
    case SB_LINEDOWN: ScrollTo(top_ + LineStep()); break;
    case SB_PAGEUP: ScrollTo(top_ - PageStep()); break;
    case SB_PAGEDOWN: ScrollTo(top_ + PageStep()); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(MaxTop()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The message's 16 bits of position fall short of a long page: the bar's own 32.
        SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (GetScrollInfo(hwnd_, SB_VERT, &info)) ScrollTo(info.nTrackPos);
        break;
    }
    default: break;
    }
}

LRESULT CHtmlViewer::DialogCode(const MSG* msg) const {
    LRESULT code = DLGC_WANTARROWS;
    // The action key opens the chosen link rather than pressing the dialog's default button.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && focus_ >= 0) code |= DLGC_WANTMESSAGE;
    return code;
}

bool CHtmlViewer::InView(const RECT& box) const { return box.bottom > top_ && box.top < top_ + ViewHeight(); }

int CHtmlViewer::FirstLinkInView() const {
    const auto& links = page_.Links();
    for (std::size_t i = 0; i < links.size(); ++i)
        if (InView(links[i].bounds)) return static_cast<int>(i);
    return -1;
}

void CHtmlViewer::ShowLink(int link) {
    const RECT& box = page_.Links()[static_cast<std::size_t>(link)].bounds;
    if (box.bottom > top_ + ViewHeight()) ScrollTo(std::min<int>(box.top, box.bottom - ViewHeight()));
    if (box.top < top_) ScrollTo(box.top);
}

// The next link in that direction that is in view takes the focus; with none, the page moves a line.
void CHtmlViewer::MoveFocus(int direction) {
    const auto& links = page_.Links();
    const int count = static_cast<int>(links.size());
    int start;
    if (focus_ >= 0 && InView(links[static_cast<std::size_t>(focus_)].bounds)) {
        start = focus_ + direction;
    } else {
        // From where the view is: the first link below its top, or the last above its bottom.
        start = direction > 0 ? 0 : count - 1;
        while (start >= 0 && start < count && !InView(links[static_cast<std::size_t>(start)].bounds) &&
               (direction > 0 ? links[static_cast<std::size_t>(start)].bounds.bottom <= top_
                              : links[static_cast<std::size_t>(start)].bounds.top >= top_ + ViewHeight()))
            start += direction;
    }
    if (start >= 0 && start < count && InView(links[static_cast<std::size_t>(start)].bounds)) {
        focus_ = start;
        ShowLink(focus_);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return;
    }
    ScrollTo(top_ + direction * LineStep());
    // A link the line brought into view is the next one to take the focus.
    if (start >= 0 && start < count && InView(links[static_cast<std::size_t>(start)].bounds)) {
        focus_ = start;
        ShowLink(focus_);
    } else if (focus_ >= 0 && !InView(links[static_cast<std::size_t>(focus_)].bounds)) {
        focus_ = -1;
    }
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CHtmlViewer::OnKey(UINT vk) {
    switch (vk) {
    case VK_UP: MoveFocus(-1); break;
    case VK_DOWN: MoveFocus(1); break;
    case VK_LEFT: ScrollTo(top_ - PageStep()); break;
    case VK_RIGHT: ScrollTo(top_ + PageStep()); break;
    case VK_RETURN:
        if (focus_ >= 0 && InView(page_.Links()[static_cast<std::size_t>(focus_)].bounds)) Activate(focus_);
        break;
    default: break;
    }
}

void CHtmlViewer::OnButtonDown(int x, int y) {
    SetFocus(hwnd_);
    pressed_ = page_.LinkAt(x, y + top_);
}

void CHtmlViewer::OnButtonUp(int x, int y) {
    const int pressed = pressed_;
    pressed_ = -1;
    // A tap: down and up on the same link.
    if (pressed >= 0 && page_.LinkAt(x, y + top_) == pressed) {
        focus_ = pressed;
        InvalidateRect(hwnd_, nullptr, FALSE);
        Activate(pressed);
    }
}

void CHtmlViewer::Activate(int link) {
    // Copies: the parent may change the page, or destroy the viewer, while it handles the link.
    const std::u16string target = page_.Links()[static_cast<std::size_t>(link)].target;
    const std::u16string text = page_.Links()[static_cast<std::size_t>(link)].text;
    const HWND hwnd = hwnd_;
    NM_HTMLVIEW record{};
    record.hdr.hwndFrom = hwnd;
    record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    record.hdr.code = NM_HOTSPOT;
    record.szTarget = target.c_str();
    record.szData = nullptr;
    record.dwCookie = 0;
    record.szExInfo = text.c_str();
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

}  // namespace zep::ui

extern "C" BOOL InitHTMLControl(HINSTANCE instance) {
    WNDCLASSW wc{};
    if (GetClassInfoW(instance, kHtmlViewClass, &wc)) return TRUE;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &zep::ui::CHtmlViewer::WindowProc;
    wc.cbWndExtra = sizeof(zep::ui::CHtmlViewer*);
    wc.hInstance = instance;
    wc.lpszClassName = kHtmlViewClass;
    if (RegisterClassW(&wc)) return TRUE;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? TRUE : FALSE;
}
