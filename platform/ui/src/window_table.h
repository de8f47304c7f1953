// Internal: the windows and window classes of this process.
//
// A window handle names its process: bits 32-53 hold the process id, bits 54-63 a tag drawn when
// the process starts (so a handle of a dead process is not taken for a window of a later process
// with the same id), bits 1-31 a serial; bit 0 is always clear (SetForegroundWindow gives it a
// meaning of its own). Window procedures never run under the table's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "message_queue.h"
#include "zep/winuser.h"

namespace zep::ui {

struct CWindowClass {
    std::u16string name;
    WNDCLASSW wc {};
    std::u16string menuName;
    ATOM atom = 0;
};

struct CWindowObject {
    HWND hwnd = nullptr;
    std::shared_ptr<CWindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::shared_ptr<CMessageQueue> queue;
    DWORD threadId = 0;
    HWND parent = nullptr;  // WS_CHILD windows
    HWND owner = nullptr;   // top-level windows
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<std::uint8_t> extra;
    RECT rect {};
    std::u16string text;
    std::vector<HWND> children;  // in creation order
    void* frameworkObject = nullptr;
    std::uint64_t zOrder = 0;  // higher is nearer the front
    bool destroying = false;
};

// The process's part of a window handle.
std::uint32_t HandleProcess(HWND hwnd);
bool IsOwnHandle(HWND hwnd);

class CWindowTable {
public:
    static CWindowTable& Instance();

    std::mutex& Mutex() { return mutex_; }

    // Under Mutex():
    HWND NewHandle();
    void Insert(std::shared_ptr<CWindowObject> window);
    void Remove(HWND hwnd);
    CWindowObject* Find(HWND hwnd);
    std::vector<std::shared_ptr<CWindowObject>> TopLevel();
    std::vector<HWND> WindowsOfThread(DWORD threadId);

    // Classes, under Mutex() as well.
    std::shared_ptr<CWindowClass> FindClass(std::u16string_view name);
    ATOM AddClass(std::shared_ptr<CWindowClass> windowClass);
    bool RemoveClass(std::u16string_view name);

    // Takes the lock itself: a copy of what another thread needs to reach the window.
    std::shared_ptr<CWindowObject> Get(HWND hwnd);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<CWindowObject>> windows_;  // in creation order
    std::vector<std::shared_ptr<CWindowClass>> classes_;
    std::uint32_t nextSerial_ = 1;
    ATOM nextAtom_ = 0xC000;
};

// A z-order stamp later than every one given so far on this host.
std::uint64_t NextZOrder();

// The device-wide list of this process's top-level windows changed (created, destroyed, text,
// style, z-order).
void PublishTopLevelWindows();

// Windows of a thread that ended go without messages.
void DropWindowsOfThread(DWORD threadId);

}  // namespace zep::ui
