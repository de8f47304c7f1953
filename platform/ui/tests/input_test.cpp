// The device's input across processes: taps and keys from the headless presenter (the device
// tool) reach the window under the point or the focused window of the frontmost one, hot keys
// take their key in whichever process registered them, and screenshots match the screen.
#include "zep/input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zep/paint.h"
#include "zep/png_file.h"
#include "zep/testing/device_tool_run.h"
#include "zep/testing/screen_compare.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::ChildProcess;

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> g_received;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_HOTKEY || message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE ||
        message == WM_LBUTTONUP)
        g_received.push_back({hwnd, message, wParam, lParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Takes messages until one of that kind was recorded or a second passed.
bool WaitFor(UINT message) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        for (const auto& r : g_received)
            if (r.message == message) return true;
        Sleep(2);
    }
    return false;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"InputRecorded";
        RegisterClassW(&wc);
        g_received.clear();
    }
    void TearDown() override { UnregisterClassW(u"InputRecorded", nullptr); }

    std::string Tool(const std::string& words) { return zep::testing::RunDeviceTool(device_.Root(), words, &status_); }
    zep::testing::TempDevice device_;
    int status_ = -1;
};

TEST_F(InputTest, TapsAndKeysFromTheToolReachTheOtherProcessesWindows) {
    ChildProcess helper(zep::testing::BinaryDir() + "/zeppainthelper",
                        {device_.Root(), "window", "blue", "10", "10", "100", "100", "0000FF"});
    ASSERT_EQ(helper.ReadLine(), "ready");
    Tool("tap 20 20");
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(helper.ReadLine(), "tap 10 10 top");
    Tool("tap 107 16");
    EXPECT_EQ(helper.ReadLine(), "tap 2 2 child");  // the child under the point, in its own terms
    Tool("key 5");
    EXPECT_EQ(helper.ReadLine(), "key 53");
    EXPECT_EQ(helper.ReadLine(), "up 53");
    Tool("key soft1");
    EXPECT_EQ(helper.ReadLine(), "key 112");
    EXPECT_EQ(helper.ReadLine(), "up 112");

    Tool("tap 200 300");
    EXPECT_NE(status_, 0);  // nobody there
    Tool("key jump");
    EXPECT_NE(status_, 0);
    Tool("tap 5000 1");
    EXPECT_NE(status_, 0);

    // The screenshot is the screen.
    std::string png = device_.Root() + "/shot.png";
    Tool("screenshot " + png);
    EXPECT_EQ(status_, 0);
    zep::testing::ExpectPngShowsTheScreen(png);
    zep::ImagePixels file;
    ASSERT_TRUE(zep::ReadPngFile(png, &file));
    EXPECT_EQ(file.argb[20 * file.width + 20], 0xFF0000FFu);
    helper.Kill();
}

TEST_F(InputTest, KeysGoToTheFocusedWindowAndHotKeysTakeTheirKey) {
    HWND top = CreateWindowExW(0, u"InputRecorded", u"top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"InputRecorded", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(top && edit);
    SetFocus(edit);
    ASSERT_TRUE(zep::PressKey('1'));
    ASSERT_TRUE(WaitFor(WM_KEYDOWN));
    EXPECT_EQ(g_received.back().hwnd, edit);
    EXPECT_EQ(g_received.back().wParam, WPARAM{'1'});

    g_received.clear();
    ASSERT_TRUE(RegisterHotKey(top, 0xC001, MOD_WIN, VK_TBACK));
    EXPECT_FALSE(RegisterHotKey(edit, 5, MOD_WIN, VK_TBACK));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    EXPECT_TRUE(RegisterHotKey(top, 0xC001, MOD_WIN, VK_TBACK));  // the same id again
    ASSERT_TRUE(zep::PressKey(*zep::KeyOfName("back")));
    ASSERT_TRUE(WaitFor(WM_HOTKEY));
    EXPECT_EQ(g_received.back().hwnd, top);
    EXPECT_EQ(g_received.back().wParam, WPARAM{0xC001});
    EXPECT_EQ(HIWORD(static_cast<DWORD_PTR>(g_received.back().lParam)), VK_TBACK);
    EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(g_received.back().lParam)), MOD_WIN);

    EXPECT_TRUE(UnregisterHotKey(top, 0xC001));
    EXPECT_FALSE(UnregisterHotKey(top, 0xC001));
    EXPECT_FALSE(RegisterHotKey(reinterpret_cast<HWND>(0x1234), 1, 0, VK_TEND));
    g_received.clear();
    ASSERT_TRUE(zep::PressKey(VK_TBACK));
    ASSERT_TRUE(WaitFor(WM_KEYDOWN));  // a plain key again
    EXPECT_EQ(g_received.back().wParam, WPARAM{VK_TBACK});

    // A tap in this process reaches the child under the point.
    g_received.clear();
    ASSERT_TRUE(zep::TapScreen(15, 12));
    ASSERT_TRUE(WaitFor(WM_LBUTTONDOWN));
    EXPECT_EQ(g_received.back().hwnd, edit);
    EXPECT_EQ(g_received.back().lParam, MAKELPARAM(5, 2));
    // A drag stays with the window it began on, wherever it goes.
    g_received.clear();
    ASSERT_TRUE(zep::StylusDown(15, 12));
    ASSERT_TRUE(zep::StylusMove(30, 40));
    ASSERT_TRUE(zep::StylusUp(90, 95));
    EXPECT_FALSE(zep::StylusMove(1, 1));  // no drag
    ASSERT_TRUE(WaitFor(WM_LBUTTONUP));
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_EQ(g_received[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(g_received[1].hwnd, edit);
    EXPECT_EQ(g_received[1].lParam, MAKELPARAM(20, 30));
    EXPECT_EQ(g_received[2].hwnd, edit);
    EXPECT_EQ(g_received[2].lParam, MAKELPARAM(80, 85));
    // A hot key of a window that is gone no longer takes its key.
    ASSERT_TRUE(RegisterHotKey(edit, 9, 0, VK_TEND));
    DestroyWindow(top);
    EXPECT_FALSE(zep::PressKey(VK_TEND));
}

}  // namespace
