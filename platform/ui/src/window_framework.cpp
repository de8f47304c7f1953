/*
 * Ties a C++ window object to its HWND so that messages reach the object's own handler. Create
 * passes the object as the creation parameter; WindowProc picks it up at WM_NCCREATE and stores it
 * in the window table, where later messages find it. What the object does not handle goes on to
 * the procedure from GetWindowProc. WM_NCDESTROY cuts the link on both sides.
 */
#include "window_table.h"
#include "zep/window.h"

namespace zep {

namespace {

// The lock covers the lookup alone and is free again before the message is handled, so a handler
// can use the table itself.
CWindow* ObjectOf(HWND hwnd) {
    auto& table = ui::CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    ui::CWindowObject* window = table.Find(hwnd);
    return window ? static_cast<CWindow*>(window->frameworkObject) : nullptr;
}

void Bind(HWND hwnd, CWindow* object) {
    auto& table = ui::CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    if (ui::CWindowObject* window = table.Find(hwnd)) window->frameworkObject = object;
}

}  // namespace

CWindow::~CWindow() {
    if (!hwnd_) return;
    // What is left of the object can handle nothing: the window's last messages go to the
    // default procedure (and, from another thread, the window stays without its object).
    Bind(hwnd_, nullptr);
    ::DestroyWindow(hwnd_);
}

ATOM CWindow::RegisterWindowClass(WNDCLASSW wc) {
    wc.lpfnWndProc = &CWindow::WindowProc;
    return RegisterClassW(&wc);
}

HWND CWindow::Create(LPCWSTR className, HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD exStyle,
                     UINT id, LPVOID param) {
    param_ = param;
    int x = rect ? rect->left : CW_USEDEFAULT;
    int y = rect ? rect->top : CW_USEDEFAULT;
    int w = rect ? rect->right - rect->left : CW_USEDEFAULT;
    int h = rect ? rect->bottom - rect->top : CW_USEDEFAULT;
    // For a child window the menu argument carries its id instead.
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)) : nullptr;
    return CreateWindowExW(exStyle, className, title, style, x, y, w, h, parent, menu, nullptr, this);
}

BOOL CWindow::DestroyWindow() { return hwnd_ ? ::DestroyWindow(hwnd_) : FALSE; }

LRESULT CWindow::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(GetWindowProc(), hwnd_, message, wParam, lParam);
}

LRESULT CWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindow* object = ObjectOf(hwnd);
    // Messages sent before WM_NCCREATE find no object and get the default handling.
    if (!object && message == WM_NCCREATE) {
        object = static_cast<CWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (object) {
            object->hwnd_ = hwnd;
            Bind(hwnd, object);
        }
    }
    if (!object) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    if (!object->ProcessWindowMessage(hwnd, message, wParam, lParam, result))
        result = CallWindowProcW(object->GetWindowProc(), hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        Bind(hwnd, nullptr);
        // Cleared before OnFinalMessage, so an override may delete the object: the destructor then
        // finds no window to destroy, and nothing here touches the object afterwards.
        object->hwnd_ = nullptr;
        object->OnFinalMessage(hwnd);
    }
    return result;
}

}  // namespace zep
