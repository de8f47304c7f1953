/*
 * Holds the plumbing and the drawing helpers that the controls share. The system's window classes
 * are registered once per process, each with room for a state pointer that StateProc fills. While
 * a message runs, a CStateUse counts a use of that state in a map of the thread; when the window
 * is destroyed inside its own message, the map keeps the freeing function until the outermost use
 * ends. The painting helpers ready a DC with the parent's colours and draw solid fills, frames and
 * images from it.
 */
#include "control_common.h"

#include <cstring>
#include <map>
#include <mutex>

#include "zep/commctrl.h"
#include "zep/display.h"

namespace zep::ui {

void EnsureSystemClasses() {
    // The flag lets one thread register while others that arrive meanwhile wait until the classes
    // exist.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStaticClass();
        RegisterButtonClass();
        RegisterEditClass();
        RegisterScrollBarClass();
        RegisterDialogClass();
    });
}

namespace {

struct CUse {
    int depth = 0;
    void (*free)(void*) = nullptr;  // set when the window went while the state was in use
};

// A window's messages all run on its own thread, so the uses are the thread's.
thread_local std::map<void*, CUse> t_uses;

}  // namespace

CStateUse::CStateUse(void* state) : state_(state) { ++t_uses[state].depth; }

CStateUse::~CStateUse() {
    auto it = t_uses.find(state_);
    if (it == t_uses.end()) return;
    // Messages nest: a click whose notification makes the parent send to the same button has a
    // depth of 2, and only the outer one goes on from here.
    if (--it->second.depth > 0) return;
    // Copied out because erasing the entry destroys it; the entry goes first so that no record of
    // the state outlives it.
    void (*free)(void*) = it->second.free;
    t_uses.erase(it);
    if (free) free(state_);
}

bool CStateUse::ReleaseNowOrLater(void* state, void (*free)(void*)) {
    // StateProc has closed its own use by now, so an entry found here belongs to an outer message
    // still working with the state.
    auto it = t_uses.find(state);
    if (it == t_uses.end() || it->second.depth == 0) return true;
    it->second.free = free;
    return false;
}

ATOM RegisterControlClass(const char16_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    // Room for the state pointer that StateOf reads at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpszClassName = name;
    return RegisterClassW(&wc);
}

bool RefusedFromOtherProcess(UINT message) {
    if (!MessageFromOtherProcess()) return false;
    // EM_, SBM_, BM_ and STM_ messages, and those of the common controls above WM_USER; the
    // system's pointer messages never come from another process (IsLocalOnlyMessage).
    return (message >= 0x00B0 && message < 0x0100) || (message >= 0x0170 && message < 0x0180) ||
           (message >= WM_USER && message < 0xC000);
}

void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                 reinterpret_cast<LPARAM>(control));
}

HFONT FontOr(HFONT font) { return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

HBRUSH PrepareControlDC(HWND control, HDC dc, UINT ctlColorMessage, HFONT font) {
    // The font and the default colours go in before the parent is asked, so what the parent sets
    // on the DC in its answer stands.
    SelectObject(dc, FontOr(font));
    const bool edit = ctlColorMessage == WM_CTLCOLOREDIT;
    SetTextColor(dc, GetSysColor((StyleOf(control) & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(edit || ctlColorMessage == WM_CTLCOLORSTATIC ? COLOR_WINDOW : COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(control))
        brush = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, ctlColorMessage, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
    return brush;
}

bool IsSmartphone() { return CurrentDisplayProfile().platform == PlatformType::SmartPhone; }

std::u16string WindowText(HWND hwnd) {
    int length = GetWindowTextLengthW(hwnd);
    // One more than the length, for the terminator; the resize below drops it again and takes the
    // length really copied.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

std::vector<HWND> ChildrenOf(HWND hwnd) {
    std::vector<HWND> out;
    for (HWND w = GetWindow(hwnd, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) out.push_back(w);
    return out;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void DrawImage(HDC dc, HANDLE image, WPARAM kind, const RECT& rect, bool centred) {
    ImagePixels pixels;
    if (!image || !GetImagePixels(image, &pixels)) return;
    const int w = static_cast<int>(pixels.width), h = static_cast<int>(pixels.height);
    const int x = centred ? (rect.left + rect.right - w) / 2 : rect.left;
    const int y = centred ? (rect.top + rect.bottom - h) / 2 : rect.top;
    if (kind == IMAGE_ICON) {
        DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    // The bitmap must be selected into a DC of its own to be copied from, and taken out again
    // before that DC is deleted.
    HGDIOBJ old = SelectObject(memory, image);
    BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

void FrameRect(HDC dc, const RECT& rect, COLORREF color, int thickness) {
    for (int i = 0; i < thickness; ++i) {
        RECT r{rect.left + i, rect.top + i, rect.right - i, rect.bottom - i};
        // Stops once the rings have met in the middle of a small rectangle.
        if (r.right <= r.left || r.bottom <= r.top) return;
        FillSolid(dc, {r.left, r.top, r.right, r.top + 1}, color);
        FillSolid(dc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
        FillSolid(dc, {r.left, r.top, r.left + 1, r.bottom}, color);
        FillSolid(dc, {r.right - 1, r.top, r.right, r.bottom}, color);
    }
}

}  // namespace zep::ui
