// What the dialog and control tests share: a device of a chosen platform type, a dialog
// procedure that records the commands it gets, and a script thread that drives a modal dialog
// through the device's keys and taps while the dialog's own loop runs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zep/device.h"
#include "zep/dialog.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/testing/eventually.h"
#include "zep/paint.h"
#include "zep/testing/temp_device.h"
#include "zep/timeapi.h"
#include "zep/winuser.h"

namespace zep::testing {

// Asks the dialog's thread which window has its focus (answered by the recording procedure).
inline constexpr UINT kAskFocus = WM_APP + 1;
// Answered by the recording procedure with its lParam + 1.
inline constexpr UINT kEcho = WM_APP + 2;

struct Command {
    int id;
    int code;
    bool operator==(const Command&) const = default;
};

// The state of one dialog as its procedure saw it.
struct TestDialog {
    std::atomic<HWND> hwnd{nullptr};
    HWND initFocus = nullptr;
    INT_PTR initAnswer = TRUE;
    bool endOnOkCancel = true;
    // Handles messages first when set; answers as a dialog procedure does.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> extra;

    void Add(Command c) {
        std::lock_guard lock(mutex);
        commands.push_back(c);
    }
    std::vector<Command> Commands() {
        std::lock_guard lock(mutex);
        return commands;
    }
    bool Saw(Command c) {
        for (const Command& seen : Commands())
            if (seen == c) return true;
        return false;
    }
    // The focused window of the dialog's thread, asked from any thread.
    HWND Focus() { return reinterpret_cast<HWND>(SendMessageW(hwnd, kAskFocus, 0, 0)); }
    HWND Item(int id) { return GetDlgItem(hwnd, id); }

    std::mutex mutex;
    std::vector<Command> commands;
};

inline INT_PTR RecordingDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* t = reinterpret_cast<TestDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (message == WM_INITDIALOG) {
        t = reinterpret_cast<TestDialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        t->initFocus = reinterpret_cast<HWND>(wParam);
        t->hwnd = hwnd;
        if (t->extra) t->extra(hwnd, message, wParam, lParam);
        return t->initAnswer;
    }
    if (!t) return FALSE;
    if (t->extra)
        if (INT_PTR handled = t->extra(hwnd, message, wParam, lParam)) return handled;
    switch (message) {
    case kAskFocus:
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(GetFocus()));
        return TRUE;
    case kEcho:
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, lParam + 1);
        return TRUE;
    case WM_COMMAND:
        t->Add({LOWORD(wParam), HIWORD(wParam)});
        if (t->endOnOkCancel && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// A device of its own with the display profile the test names.
class ProfileDevice {
public:
    explicit ProfileDevice(const char* profile) {
        zep::WriteDisplayProfile(device_.Root(), profile);
        zep::SetDeviceRoot(device_.Root());  // the profile is read again
    }
    const std::string& Root() const { return device_.Root(); }

private:
    TempDevice device_;
};

// Runs script on a thread of its own while body (which runs a modal dialog) runs here. A script
// that stops early (a failed assertion) has the dialogs still open cancelled, so that the test
// ends.
inline void WhileRunning(const std::function<void()>& body, const std::function<void()>& script) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
        script();
        for (int i = 0; i < 100 && !done; ++i) Sleep(20);
        while (!done) {
            zep::PressKey(VK_ESCAPE);
            Sleep(100);
        }
    });
    body();
    done = true;
    driver.join();
}

// Waits until a window shows; the device's list of windows, which taps and keys go by, follows
// it a moment later.
inline bool Shown(const std::function<HWND()>& window) {
    if (!Eventually([&] { return window() && IsWindowVisible(window()); }, 5000)) return false;
    Sleep(50);
    return true;
}
inline bool Shown(TestDialog& t) {
    return Shown([&] { return t.hwnd.load(); });
}

// The screen point at the middle of a control of a top-level dialog.
inline POINT CentreOf(HWND dialog, int id) {
    RECT outer{}, inner{};
    GetWindowRect(dialog, &outer);
    GetWindowRect(GetDlgItem(dialog, id), &inner);  // in the dialog's client coordinates
    return POINT{outer.left + (inner.left + inner.right) / 2, outer.top + (inner.top + inner.bottom) / 2};
}

inline void Tap(HWND dialog, int id) {
    POINT p = CentreOf(dialog, id);
    ASSERT_TRUE(Eventually([&] { return zep::TapScreen(p.x, p.y); }, 20000));
}

// A window shown a moment ago may not be in the device's list of windows yet.
inline void Press(UINT vk) { ASSERT_TRUE(Eventually([&] { return zep::PressKey(vk); }, 20000)); }

// Takes the calling thread's messages for a while (for a modeless dialog).
inline void PumpFor(int ms) {
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(2);
    } while (GetTickCount() - start < static_cast<DWORD>(ms));
}

}  // namespace zep::testing
