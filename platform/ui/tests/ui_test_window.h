// A window class for the window tests: it records every message it gets, and lets a test decide
// what a message answers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zep/sync.h"
#include "zep/winuser.h"

namespace zep::testing {

struct SeenMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
    bool fromOtherProcess;
};

class CRecorder {
public:
    static CRecorder& Instance() {
        static CRecorder recorder;
        return recorder;
    }
    void Add(const SeenMessage& m) {
        std::lock_guard lock(mutex_);
        seen_.push_back(m);
    }
    std::vector<SeenMessage> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The messages one window got, in order.
    std::vector<UINT> Of(HWND hwnd) {
        std::vector<UINT> out;
        for (auto& m : Seen())
            if (m.hwnd == hwnd) out.push_back(m.message);
        return out;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
        handler = nullptr;
    }
    // Answers a message instead of DefWindowProcW when it returns true.
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> handler;

private:
    std::mutex mutex_;
    std::vector<SeenMessage> seen_;
};

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CRecorder& recorder = CRecorder::Instance();
    recorder.Add({hwnd, message, wParam, lParam, GetCurrentThreadId(), zep::MessageFromOtherProcess()});
    LRESULT result = 0;
    if (recorder.handler && recorder.handler(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline constexpr char16_t kRecordingClass[] = u"ZepRecordingWindow";

inline void RegisterRecordingClass() {
    WNDCLASSW wc {};
    wc.lpfnWndProc = &RecordingProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = kRecordingClass;
    RegisterClassW(&wc);  // once per process; later calls find it registered
}

inline HWND MakeWindow(LPCWSTR title, DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int id = 0) {
    return CreateWindowExW(0, kRecordingClass, title, style, 0, 0, 100, 100, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}

// Runs the calling thread's message loop until WM_QUIT; returns its exit code.
inline int RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return static_cast<int>(msg.wParam);
}

}  // namespace zep::testing
