// Window classes and windows: creation and destruction, longs, visibility, activation, focus,
// text and the device-wide search.
#include <algorithm>
#include <cstring>

#include "control_common.h"
#include "device_windows.h"
#include "commctrl_common.h"
#include "display_hooks.h"
#include "message_queue.h"
#include "window_table.h"
#include "zep/paint.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace zep::ui {

namespace {

// Focus and activation are the calling thread's, as on the device.
thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;
HWND g_foreground = nullptr;  // under the table's lock

// A null string becomes an empty one, so a window created without a name, or given null by
// WM_SETTEXT, has an empty text and never a null one.
std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// A window of this process as the caller may use it, or NULL with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<CWindowObject> Window(HWND hwnd) {
    // Get locks the table itself, so no caller may already hold Mutex(), which is not recursive.
    // The shared pointer keeps the object alive even when the window leaves the table meanwhile.
    auto window = CWindowTable::Instance().Get(hwnd);
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// Under the table's lock: a window of this process, or NULL with ERROR_INVALID_WINDOW_HANDLE.
CWindowObject* FindOrFail(CWindowTable& table, HWND hwnd) {
    // The pointer is a bare one: it may be used only until the caller lets go of the lock, as
    // another thread can then remove the window.
    CWindowObject* window = table.Find(hwnd);
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// A window of the calling thread, or NULL with the last error.
std::shared_ptr<CWindowObject> WindowOfThisThread(HWND hwnd) {
    auto window = Window(hwnd);
    if (window && window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    return window;
}

// Copies at most capacity - 1 units and always ends the field with a zero: with capacity 8, a text
// of 10 units gives 7 and the terminator. The capacity must be at least 1, since capacity - 1
// would wrap around at 0.
void Cut(char16_t* field, std::size_t capacity, const std::u16string& text) {
    std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = 0;
}

// A null pattern is no condition at all: with both null every window matches, with one null the
// other decides alone.
bool Matches(const std::u16string& className, const std::u16string& title, LPCWSTR wantClass, LPCWSTR wantTitle) {
    if (wantClass && !WideEqualNoCase(className, wantClass)) return false;
    if (wantTitle && !WideEqualNoCase(title, wantTitle)) return false;
    return true;
}

// Makes hwnd the calling thread's active window, or leaves the thread without one when hwnd is
// null. It sends messages, so it must be called without the table's lock.
void Activate(HWND hwnd) {
    HWND previous = t_active;
    if (previous == hwnd) return;
    // Set before the messages go out: a handler that asks GetActiveWindow sees the new window, and
    // a nested call for the same window returns at once.
    t_active = hwnd;
    // The previous window may have been destroyed since it became active, hence IsWindow. Each
    // side learns of the other through lParam.
    if (previous && IsWindow(previous)) SendMessageW(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (hwnd) SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

// Under the table's lock: the windows hwnd owns that never become active (its soft-key bar)
// stay in front of it whenever it comes forward.
void RaiseInactiveOwned(CWindowTable& table, HWND hwnd) {
    // Each stamp is later than all before it, so the caller has to stamp hwnd first; otherwise
    // these windows would end up behind it.
    for (auto& other : table.TopLevel())
        if (other->owner == hwnd && (other->exStyle & WS_EX_NOACTIVATE)) other->zOrder = NextZOrder();
}

// Brings the window to the front of the z-order only: neither g_foreground nor the thread's active
// window changes here.
void Raise(HWND hwnd) {
    auto& table = CWindowTable::Instance();
    {
        std::lock_guard lock(table.Mutex());
        if (CWindowObject* window = table.Find(hwnd)) window->zOrder = NextZOrder();
        RaiseInactiveOwned(table, hwnd);
    }
    // Outside the block above, because PublishTopLevelWindows takes the same lock.
    PublishTopLevelWindows();
}

// Sends WM_DESTROY to the window and its children, parent first.
void SendDestroy(HWND hwnd) {
    // Sent before the children are listed, so children that the handler destroys or adds are
    // accounted for below.
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    if (auto window = CWindowTable::Instance().Get(hwnd)) {
        std::lock_guard lock(CWindowTable::Instance().Mutex());
        // A copy, since the handlers run without the lock and may change the list while the loop
        // goes through it.
        children = window->children;
    }
    for (HWND child : children) SendDestroy(child);
}

// Sends WM_NCDESTROY to the children, then to the window, and forgets each.
void FinishDestroy(HWND hwnd) {
    // Holding the object here keeps window->queue and window->parent usable after the table has
    // let go of it. A handle already gone is skipped, which covers children destroyed by a handler
    // since the list was copied.
    auto window = CWindowTable::Instance().Get(hwnd);
    if (!window) return;
    std::vector<HWND> children;
    {
        std::lock_guard lock(CWindowTable::Instance().Mutex());
        children = window->children;
    }
    // Each child erases itself from this window's list further down, so the loop has to run over a
    // copy.
    for (HWND child : children) FinishDestroy(child);
    // The window is still in the table at this point, so the handler can use its handle for the
    // last time.
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    // Done only after WM_NCDESTROY, so that timers the last handler may have started are covered
    // as well.
    window->queue->KillTimersOf(hwnd);
    window->queue->Forget(hwnd);
    ForgetPaintState(hwnd);
    auto& table = CWindowTable::Instance();
    {
        std::lock_guard lock(table.Mutex());
        // A parent that outlives its child must not keep the dead handle, as GetWindow and
        // GetDlgItem walk this list.
        if (CWindowObject* parent = table.Find(window->parent)) std::erase(parent->children, hwnd);
        if (g_foreground == hwnd) g_foreground = nullptr;
        table.Remove(hwnd);
    }
    // These two belong to the calling thread, which is the window's own: DestroyWindow refuses
    // other threads. They are just cleared; no focus or activation message is sent to a window
    // that no longer exists.
    if (t_focus == hwnd) t_focus = nullptr;
    if (t_active == hwnd) t_active = nullptr;
}

// Owned windows and popups count as top-level too: only WS_CHILD decides. The answer follows the
// present style, which SetWindowLongPtrW can change.
bool IsTopLevel(const CWindowObject& window) { return !(window.style & WS_CHILD); }

// A child hidden or moved away leaves its parent to paint where it was.
void UncoverInParent(const CWindowObject& child, const RECT& where) {
    // The child's rectangle is passed on as it is, so a child's rect is kept in the coordinates of
    // its parent's client area.
    if (child.parent) InvalidateRect(child.parent, &where, TRUE);
}

// The value of type T at index of a window's extra bytes, replaced when replacement is given.
template <class T>
T ExchangeExtra(HWND hwnd, int index, const T* replacement) {
    auto& table = CWindowTable::Instance();
    // Held over both the read and the write, so two threads exchanging the same value cannot both
    // get the same previous one.
    std::lock_guard lock(table.Mutex());
    CWindowObject* window = FindOrFail(table, hwnd);
    if (!window) return 0;
    // The whole value must fit, not just its first byte. With 8 extra bytes, an 8-byte value fits
    // at index 0 (0 + 8 = 8) but not at 4 (4 + 8 = 12), where a 4-byte one still does. Negative
    // indexes are ruled out first, as the cast would turn them into huge ones.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(T) > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    T previous;
    // Copied bytewise because an index need not be aligned for T.
    std::memcpy(&previous, window->extra.data() + index, sizeof previous);
    if (replacement) std::memcpy(window->extra.data() + index, replacement, sizeof(T));
    // A stored 0 looks like a failure, and success leaves the last error untouched; a caller who
    // must tell them apart clears the last error before the call.
    return previous;
}

// Indexes whose values are pointers, which do not fit a LONG here.
bool IsPointerIndex(int index) {
    return index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT;
}

}  // namespace

void PublishTopLevelWindows() {
    std::vector<WindowRecord> records;
    {
        auto& table = CWindowTable::Instance();
        // Held only while the records are filled; PublishRecords runs after it is released.
        // Callers must not hold it either.
        std::lock_guard lock(table.Mutex());
        for (auto& window : table.TopLevel()) {
            WindowRecord record {};
            record.hwnd = reinterpret_cast<std::uint64_t>(window->hwnd);
            record.threadId = window->threadId;
            record.style = window->style;
            record.exStyle = window->exStyle;
            record.zOrder = window->zOrder;
            record.left = window->rect.left;
            record.top = window->rect.top;
            record.right = window->rect.right;
            record.bottom = window->rect.bottom;
            // Other processes cannot follow pointers into this one, so the strings are copied into
            // fixed fields. Long ones are cut there, and the cut form is what gets published.
            Cut(record.className, kRecordClassChars, window->windowClass->name);
            Cut(record.title, kRecordTitleChars, window->text);
            records.push_back(record);
        }
    }
    PublishRecords(records);
}

void DropWindowsOfThread(DWORD threadId) {
    bool hadTopLevel = false;
    std::vector<HWND> gone;
    {
        auto& table = CWindowTable::Instance();
        std::lock_guard lock(table.Mutex());
        gone = table.WindowsOfThread(threadId);
        for (HWND hwnd : gone) {
            // Asked before Remove, after which the window can no longer be found.
            if (CWindowObject* window = table.Find(hwnd); window && IsTopLevel(*window)) hadTopLevel = true;
            table.Remove(hwnd);
        }
    }
    for (HWND hwnd : gone) ForgetPaintState(hwnd);
    // One publication covers all the windows dropped, and none is needed when only children went.
    if (hadTopLevel) PublishTopLevelWindows();
}

}  // namespace zep::ui

using namespace zep::ui;

extern "C" ATOM RegisterClassW(const WNDCLASSW* wc) {
    // A negative cbWndExtra has to be stopped here: CreateWindowExW casts it to an unsigned size
    // for the extra bytes, where it would become enormous.
    if (!wc || !wc->lpszClassName || !wc->lpszClassName[0] || !wc->lpfnWndProc || wc->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& table = CWindowTable::Instance();
    // Held from the search to AddClass, so two threads registering the same name cannot both find
    // it free.
    std::lock_guard lock(table.Mutex());
    if (table.FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto windowClass = std::make_shared<CWindowClass>();
    windowClass->name = wc->lpszClassName;
    // This copies the caller's pointers along with the values, and the caller may free its strings
    // after the call. GetClassInfoW later fills in the name pointers from the stored strings.
    windowClass->wc = *wc;
    windowClass->menuName = Text(wc->lpszMenuName);
    windowClass->wc.lpszClassName = nullptr;  // the copies above are what stays valid
    windowClass->wc.lpszMenuName = nullptr;
    return table.AddClass(windowClass);
}

// The instance plays no part: a class is found by its name alone within the process.
extern "C" BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    auto windowClass = table.FindClass(className);
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    // With no window left the count is exactly 2; a single window makes it 3. A window object that
    // some call still holds after its destruction counts as well, since it carries the class with
    // it.
    if (windowClass.use_count() > 2) {  // the table's, ours, and a window's
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    table.RemoveClass(className);
    return TRUE;
}

extern "C" BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* wc) {
    // Done before the lock is taken, as registering a class through RegisterClassW takes that lock
    // too.
    EnsureSystemClasses();
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    auto windowClass = className ? table.FindClass(className) : nullptr;
    if (!windowClass || !wc) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    *wc = windowClass->wc;
    // These pointers are lent from the class object, not copied for the caller. They hold until
    // the class is unregistered.
    wc->lpszClassName = windowClass->name.c_str();
    wc->lpszMenuName = windowClass->menuName.empty() ? nullptr : windowClass->menuName.c_str();
    return TRUE;
}

// Works in two stages: the object is filled in and put into the table under the lock, then the
// creation messages are sent without it. From the first stage on the handle is real, so every
// failure in the second has to take the window down again.
extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    EnsureSystemClasses();
    auto& table = CWindowTable::Instance();
    // The common controls' classes are there for every window that names them.
    EnsureCommonControlClass(className);
    auto window = std::make_shared<CWindowObject>();
    // Set before the window is in the table: another thread may find it and post to it at once.
    window->queue = CurrentQueue();
    {
        std::lock_guard lock(table.Mutex());
        // This reference is what makes UnregisterClassW refuse while the window exists.
        window->windowClass = className ? table.FindClass(className) : nullptr;
        if (!window->windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        CWindowObject* parentWindow = parent ? table.Find(parent) : nullptr;
        // A child cannot exist without a parent in this process's table. For a top-level window an
        // unknown parent is no error; it merely ends up without an owner.
        if ((style & WS_CHILD) && !parentWindow) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        window->hwnd = table.NewHandle();
        // Each window has its own copy of the procedure, so replacing it with SetWindowLongPtrW
        // leaves the class and its other windows alone.
        window->proc = window->windowClass->wc.lpfnWndProc;
        window->threadId = GetCurrentThreadId();
        window->style = style & ~WS_VISIBLE;  // shown below, with its messages
        window->exStyle = exStyle;
        window->instance = instance;
        window->extra.assign(static_cast<std::size_t>(window->windowClass->wc.cbWndExtra), 0);
        window->text = Text(windowName);
        // The default stands for 0 both as a position and as a size. With x defaulted, y 10, width
        // 100 and height defaulted, the rectangle becomes {0, 10, 100, 10}: left, top, right,
        // bottom.
        auto edge = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
        window->rect = RECT {edge(x), edge(y), edge(x) + (width == CW_USEDEFAULT ? 0 : width),
                             edge(y) + (height == CW_USEDEFAULT ? 0 : height)};
        window->zOrder = NextZOrder();
        if (style & WS_CHILD) {
            window->parent = parent;
            // For a child the menu argument carries its identifier, which GetDlgItem and
            // GetDlgCtrlID use. For a top-level window it only reaches the handlers through
            // CREATESTRUCTW.
            window->id = reinterpret_cast<LONG_PTR>(menu);
            parentWindow->children.push_back(window->hwnd);
        } else if (parent) {
            // The owner of a top-level window may live in this process only.
            window->owner = parentWindow ? parent : nullptr;
        }
        table.Insert(window);
    }
    HWND hwnd = window->hwnd;
    // Other processes find the window from the start, as WM_CREATE may take long.
    const bool topLevel = IsTopLevel(*window);
    if (topLevel) PublishTopLevelWindows();

    // Carries the arguments as they were given: a handler sees WS_VISIBLE here although the
    // window's style lacks it so far, and CW_USEDEFAULT is not resolved. The strings are the
    // caller's, so a handler must copy what it wants to keep.
    CREATESTRUCTW create {param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                          windowName, className, exStyle};
    // A refusal this early skips WM_DESTROY, as WM_CREATE was never sent; the window gets
    // WM_NCDESTROY only. FinishDestroy does not publish, hence the call after it.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        FinishDestroy(hwnd);
        if (topLevel) PublishTopLevelWindows();
        return nullptr;
    }
    // By now the window has seen WM_CREATE, so it goes through the full DestroyWindow, which also
    // publishes the change.
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;  // destroyed itself while being created
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

extern "C" BOOL DestroyWindow(HWND hwnd) {
    auto window = Window(hwnd);
    if (!window) return FALSE;
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto& table = CWindowTable::Instance();
    std::vector<HWND> owned;
    {
        std::lock_guard lock(table.Mutex());
        // A handler may call DestroyWindow again for the same window, for instance from
        // WM_DESTROY. The flag, tested and set under one lock, turns that into a success that does
        // nothing.
        if (window->destroying) return TRUE;
        window->destroying = true;
        // Only collected here; destroying them sends messages, which must wait until the lock is
        // released.
        for (auto& other : table.TopLevel())
            if (other->owner == hwnd) owned.push_back(other->hwnd);
    }
    // Owned windows go completely before their owner gets its first message, so none is left with
    // a dead owner.
    for (HWND other : owned) DestroyWindow(other);
    // Hiding first lets ShowWindow do its usual work while the window is intact: WM_SHOWWINDOW,
    // giving up activation, and repainting the parent beneath a child.
    if (window->style & WS_VISIBLE) ShowWindow(hwnd, SW_HIDE);
    SendDestroy(hwnd);
    const bool topLevel = IsTopLevel(*window);
    FinishDestroy(hwnd);
    if (topLevel) PublishTopLevelWindows();
    return TRUE;
}

extern "C" BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    // A handle of this process is settled by its own table alone; the device-wide list is asked
    // only about others.
    if (IsOwnHandle(hwnd)) return CWindowTable::Instance().Get(hwnd) ? TRUE : FALSE;
    return FindRemoteWindow(hwnd) ? TRUE : FALSE;
}

extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& table = CWindowTable::Instance();
    // Painting gets the first look at each message, then input for numbers from
    // kFirstRegisteredMessage up; what neither takes reaches the switch. On success the result is
    // in painted, which may itself be 0.
    if (LRESULT painted = 0; DefaultPaint(hwnd, message, wParam, &painted)) return painted;
    if (message >= kFirstRegisteredMessage && DefaultInput(hwnd, message, wParam, lParam)) return 0;
    switch (message) {
    // CreateWindowExW gives up on 0, so without this case each window whose procedure leaves the
    // message to the default would fail to be created.
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT: {
        bool topLevel;
        {
            std::lock_guard lock(table.Mutex());
            CWindowObject* window = table.Find(hwnd);
            if (!window) return FALSE;
            window->text = Text(reinterpret_cast<LPCWSTR>(lParam));
            // Noted while the window is at hand, because publishing has to wait until the lock is
            // released.
            topLevel = IsTopLevel(*window);
        }
        if (topLevel) PublishTopLevelWindows();
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        // A capacity of 0 must not get further: wParam - 1 would wrap around and let the copy run
        // past the buffer.
        if (!buffer || wParam == 0) return 0;
        std::lock_guard lock(table.Mutex());
        CWindowObject* window = table.Find(hwnd);
        if (!window) return 0;
        // wParam counts the terminator, the result does not: for "Hello" and a capacity of 4,
        // three characters and a zero are written and 3 is returned.
        std::size_t n = std::min<std::size_t>(window->text.size(), wParam - 1);
        std::memcpy(buffer, window->text.data(), n * sizeof(WCHAR));
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    // The length is without the terminator, so a buffer for the whole text needs one more.
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(table.Mutex());
        CWindowObject* window = table.Find(hwnd);
        return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    // For WM_CREATE this 0 means success, as only -1 stops the creation.
    default:
        return 0;
    }
}

extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    // Indexes from 0 up address the extra bytes; the negative ones name fields of the window
    // itself.
    if (index >= 0) return ExchangeExtra<LONG_PTR>(hwnd, index, nullptr);
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    CWindowObject* window = FindOrFail(table, hwnd);
    if (!window) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWLP_ID: return window->id;
    // Going through LONG makes the sign carry over: a style with WS_POPUP, 0x80000000, comes back
    // negative, the same value that GetWindowLongW gives.
    case GWL_STYLE: return static_cast<LONG>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA: return window->userData;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

extern "C" LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    if (index >= 0) return ExchangeExtra<LONG_PTR>(hwnd, index, &value);
    auto& table = CWindowTable::Instance();
    LONG_PTR previous = 0;
    // Styles are part of the published records, so changing them on a top-level window calls for a
    // new publication once the lock is released. The other cases return straight away.
    bool republish = false;
    {
        std::lock_guard lock(table.Mutex());
        CWindowObject* window = FindOrFail(table, hwnd);
        if (!window) return 0;
        switch (index) {
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window->proc);
            // A null procedure is refused and the old one stays, so window->proc remains callable.
            if (!value) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            window->proc = reinterpret_cast<WNDPROC>(value);
            return previous;
        case GWLP_ID:
            previous = window->id;
            window->id = value;
            return previous;
        // Changes the bits only: turning WS_VISIBLE on or off this way sends no WM_SHOWWINDOW and
        // repaints nothing, unlike ShowWindow.
        case GWL_STYLE:
            previous = static_cast<LONG>(window->style);
            window->style = static_cast<DWORD>(value);
            republish = IsTopLevel(*window);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(window->exStyle);
            window->exStyle = static_cast<DWORD>(value);
            republish = IsTopLevel(*window);
            break;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = value;
            return previous;
        // GWLP_HINSTANCE and GWLP_HWNDPARENT land here as well: they can be read but not replaced.
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    if (republish) PublishTopLevelWindows();
    return previous;
}

extern "C" LONG GetWindowLongW(HWND hwnd, int index) {
    if (IsPointerIndex(index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    if (index >= 0) return ExchangeExtra<LONG>(hwnd, index, nullptr);
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

extern "C" LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    if (IsPointerIndex(index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Extra bytes are handled here rather than through SetWindowLongPtrW, which would write a
    // whole LONG_PTR and overwrite the value stored next to this one.
    if (index >= 0) return ExchangeExtra<LONG>(hwnd, index, &value);
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

extern "C" HWND GetParent(HWND hwnd) {
    auto window = Window(hwnd);
    // A null result may also mean a window with neither parent nor owner; only a bad handle sets
    // the last error.
    if (!window) return nullptr;
    return window->parent ? window->parent : window->owner;
}

extern "C" HWND GetWindow(HWND hwnd, UINT relation) {
    auto window = Window(hwnd);
    if (!window) return nullptr;
    std::lock_guard lock(CWindowTable::Instance().Mutex());
    if (relation == GW_OWNER) return window->owner;
    if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
    // The four sibling relations are the lowest values, 0 to 3, so one comparison picks them all.
    // A top-level window has no sibling list and gets null without an error.
    if (relation <= GW_HWNDPREV) {
        // Siblings of a child, in creation order (the order of the tab stops).
        CWindowObject* parent = (window->style & WS_CHILD) ? CWindowTable::Instance().Find(window->parent) : nullptr;
        if (!parent) return nullptr;
        auto& siblings = parent->children;
        auto at = std::find(siblings.begin(), siblings.end(), hwnd);
        if (relation == GW_HWNDFIRST) return siblings.front();
        if (relation == GW_HWNDLAST) return siblings.back();
        // With children A, B, C, the next of B is C and the previous is A; C has no next and A no
        // previous, which gives null.
        if (relation == GW_HWNDNEXT) return at + 1 < siblings.end() ? *(at + 1) : nullptr;
        return at != siblings.begin() && at != siblings.end() ? *(at - 1) : nullptr;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

extern "C" HWND GetDlgItem(HWND parent, int id) {
    auto window = Window(parent);
    if (!window) return nullptr;
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    // Direct children only, not their descendants. When several share an identifier, the one
    // created first wins.
    for (HWND child : window->children)
        if (CWindowObject* c = table.Find(child); c && c->id == id) return child;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

extern "C" int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID)); }

extern "C" DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (auto window = CWindowTable::Instance().Get(hwnd)) {
        if (processId) *processId = GetCurrentProcessId();
        return window->threadId;
    }
    if (auto remote = FindRemoteWindow(hwnd)) {
        if (processId) *processId = remote->processId;
        return remote->threadId;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

extern "C" BOOL ShowWindow(HWND hwnd, int command) {
    auto window = Window(hwnd);
    if (!window) return FALSE;
    auto& table = CWindowTable::Instance();
    bool wasVisible;
    {
        std::lock_guard lock(table.Mutex());
        wasVisible = (window->style & WS_VISIBLE) != 0;
    }
    const bool show = command != SW_HIDE;
    if (show != wasVisible) {
        // Sent before the style changes, so IsWindowVisible called from the handler still tells
        // the old state.
        SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        {
            std::lock_guard lock(table.Mutex());
            if (show)
                window->style |= WS_VISIBLE;
            else
                window->style &= ~WS_VISIBLE;
        }
        if (IsTopLevel(*window)) PublishTopLevelWindows();
        if (show) InvalidateWhole(hwnd);
        else if (!IsTopLevel(*window)) UncoverInParent(*window, window->rect);
    }
    // Other commands that show a window leave the z-order and activation alone. These two bring it
    // forward even when it was visible already, as this part does not depend on a change.
    const bool activates = command == SW_SHOW || command == SW_SHOWNORMAL;
    if (IsTopLevel(*window) && window->threadId == GetCurrentThreadId()) {
        if (activates) {
            Raise(hwnd);
            if (!(window->exStyle & WS_EX_NOACTIVATE)) Activate(hwnd);
        } else if (!show && t_active == hwnd) {
            // No successor is chosen: the thread is left without an active window.
            Activate(nullptr);
        }
    }
    return wasVisible ? TRUE : FALSE;
}

extern "C" BOOL IsWindowVisible(HWND hwnd) {
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    // A window counts as visible only if all its ancestors are too. The walk follows parents,
    // never owners, and ends at a top-level window.
    for (CWindowObject* window = table.Find(hwnd); window; window = table.Find(window->parent))
        if (!(window->style & WS_VISIBLE)) return FALSE;
    // For an unknown handle the loop never runs, so reaching this line does not yet prove that the
    // window exists.
    if (table.Find(hwnd)) return TRUE;
    return FALSE;
}

extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto window = Window(hwnd);
    if (!window) return FALSE;
    bool wasDisabled;
    {
        std::lock_guard lock(CWindowTable::Instance().Mutex());
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (enable)
            window->style &= ~WS_DISABLED;
        else
            window->style |= WS_DISABLED;
    }
    // Equal means changed: disabled and now enabled compares true with true, enabled and now
    // disabled false with false. A call that changes nothing sends no message.
    if (wasDisabled == (enable != 0)) SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (!enable && t_focus == hwnd) SetFocus(nullptr);
    return wasDisabled ? TRUE : FALSE;
}

extern "C" BOOL IsWindowEnabled(HWND hwnd) {
    auto window = Window(hwnd);
    if (!window) return FALSE;
    std::lock_guard lock(CWindowTable::Instance().Mutex());
    // Tells the window's own flag only; a disabled parent does not count.
    return (window->style & WS_DISABLED) ? FALSE : TRUE;
}

extern "C" HWND SetFocus(HWND hwnd) {
    // Null is allowed and takes the focus away from the thread's window; EnableWindow relies on
    // this.
    if (hwnd && !WindowOfThisThread(hwnd)) return nullptr;
    HWND previous = t_focus;
    if (previous == hwnd) return previous;
    // Changed before the messages, so that GetFocus called from either handler gives the new
    // window.
    t_focus = hwnd;
    if (previous && IsWindow(previous)) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

extern "C" HWND GetFocus() { return t_focus; }

extern "C" HWND SetActiveWindow(HWND hwnd) {
    if (!WindowOfThisThread(hwnd)) return nullptr;
    HWND previous = t_active;
    // The z-order and the foreground window stay as they are; SetForegroundWindow is the call that
    // changes those.
    Activate(hwnd);
    return previous;
}

extern "C" HWND GetActiveWindow() { return t_active; }

extern "C" BOOL SetForegroundWindow(HWND hwnd) {
    // No real handle has bit 0 set, so a caller can add it as a request: a handle ending in 6
    // passed as 7 means the same window together with those it owns. The bit must be cleared
    // before the lookup, which would find nothing otherwise.
    const bool withOwned = (reinterpret_cast<std::uintptr_t>(hwnd) & 1) != 0;
    hwnd = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t {1});
    auto window = Window(hwnd);
    if (!window) return FALSE;
    auto& table = CWindowTable::Instance();
    {
        std::lock_guard lock(table.Mutex());
        g_foreground = hwnd;
        window->zOrder = NextZOrder();
        if (withOwned) {
            // The owned windows come forward too, above their owner, in their present order.
            auto all = table.TopLevel();
            // Stamping from the rearmost forward keeps the order: if the owner just got 19, owned
            // windows at 5 and 9 become 20 and 21.
            std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a->zOrder < b->zOrder; });
            for (auto& other : all)
                if (other->owner == hwnd) other->zOrder = NextZOrder();
        } else {
            RaiseInactiveOwned(table, hwnd);
        }
    }
    // Activation is kept per thread and cannot be set from here for another one, so such a window
    // is raised without WM_ACTIVATE.
    if (window->threadId == GetCurrentThreadId()) Activate(hwnd);
    PublishTopLevelWindows();
    return TRUE;
}

extern "C" HWND GetForegroundWindow() {
    std::lock_guard lock(CWindowTable::Instance().Mutex());
    return g_foreground;
}

extern "C" BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    auto window = Window(hwnd);
    if (!window) return FALSE;
    RECT before;
    {
        std::lock_guard lock(CWindowTable::Instance().Mutex());
        before = window->rect;
        // Stored as edges, not as a size: x 10, y 20, width 100, height 40 becomes {10, 20, 110,
        // 60}.
        window->rect = RECT {x, y, x + width, y + height};
    }
    // The parent has to repaint the old place, which is why it was saved before the change. A
    // hidden child covered nothing.
    if (!IsTopLevel(*window) && (window->style & WS_VISIBLE)) UncoverInParent(*window, before);
    if (IsTopLevel(*window)) PublishTopLevelWindows();
    PlaceStandardBars(hwnd);
    InvalidateWhole(hwnd);
    // The casts keep the low 16 bits, so x = -5 travels as 0xFFFB; a handler has to read the
    // halves as signed values.
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    RECT client;  // less the window's scroll bars
    GetClientRect(hwnd, &client);
    // Reports the client area, not the width and height passed in, and is sent even when only the
    // position changed.
    SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    return TRUE;
}

extern "C" BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    auto window = Window(hwnd);
    if (!window || !rect) return FALSE;
    std::lock_guard lock(CWindowTable::Instance().Mutex());
    *rect = window->rect;
    return TRUE;
}

extern "C" BOOL GetClientRect(HWND hwnd, RECT* rect) {
    auto window = Window(hwnd);
    if (!window || !rect) return FALSE;
    {
        std::lock_guard lock(CWindowTable::Instance().Mutex());
        *rect = RECT {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    }
    // Called after the lock is released. A window at {10, 20, 110, 60} gives {0, 0, 100, 40}
    // before this takes off the scroll bars.
    StandardBarInsets(hwnd, rect);
    return TRUE;
}

extern "C" BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    // Only windows of this process get through: the message carries a pointer, which would mean
    // nothing in another one.
    if (!CWindowTable::Instance().Get(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

extern "C" int GetWindowTextW(HWND hwnd, LPWSTR text, int max) {
    if (!text || max <= 0) return 0;
    if (CWindowTable::Instance().Get(hwnd))
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
    // Another process's window: its title as it published it, never a message with a pointer.
    if (auto remote = FindRemoteWindow(hwnd)) {
        // max includes the terminator: a title of 12 characters with max 8 gives 7 and a zero.
        // Since max is at least 1 here, the subtraction cannot wrap.
        std::size_t n = std::min<std::size_t>(remote->title.size(), static_cast<std::size_t>(max) - 1);
        std::memcpy(text, remote->title.data(), n * sizeof(WCHAR));
        text[n] = 0;
        return static_cast<int>(n);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // Leaves the caller a valid empty string even on failure.
    text[0] = 0;
    return 0;
}

extern "C" int GetWindowTextLengthW(HWND hwnd) {
    if (CWindowTable::Instance().Get(hwnd)) return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    // The length of the title as published, which may be shorter than the window's own text.
    if (auto remote = FindRemoteWindow(hwnd)) return static_cast<int>(remote->title.size());
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

extern "C" HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    // The front-most match: this process's windows and those of the device's other processes.
    HWND best = nullptr;
    std::uint64_t bestZ = 0;
    {
        auto& table = CWindowTable::Instance();
        std::lock_guard lock(table.Mutex());
        for (auto& window : table.TopLevel())
            if (Matches(window->windowClass->name, window->text, className, windowName) &&
                (!best || window->zOrder > bestZ)) {
                best = window->hwnd;
                bestZ = window->zOrder;
            }
    }
    // Stamps are drawn for the whole host, so those of other processes compare directly with
    // bestZ. Testing best first lets the first match in whatever its stamp is.
    for (auto& remote : RemoteTopLevelWindows())
        if (Matches(remote.className, remote.title, className, windowName) && (!best || remote.zOrder > bestZ)) {
            best = remote.hwnd;
            bestZ = remote.zOrder;
        }
    if (!best) SetLastError(ERROR_FILE_NOT_FOUND);
    return best;
}
