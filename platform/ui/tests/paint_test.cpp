// Painting: update regions and WM_PAINT in one process, and the device's screen composed from
// the windows of two processes (zeppainthelper plays the other one).
#include "zep/paint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zep/display.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::ChildProcess;

// Creates windows, makes them paint, and checks the result either as the order of erase and paint
// messages or as pixels of a captured screen. LoggingProc appends to the shared g_log, so a test
// empties the log just before the step it measures. The fixture registers a logging class and a
// plain green class on a temporary device. Windows of a second process come from Helper, which
// returns once that process has reported ready, and At then reads single pixels from the composed
// screen.
constexpr std::uint32_t kDesktop = 0xFF000080u;
// Captured pixels are 0xAARRGGBB, while RGB() keeps red in the low byte: a brush of RGB(255, 0, 0)
// shows up as 0xFFFF0000 here.
constexpr std::uint32_t kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kRed = 0xFFFF0000u, kYellow = 0xFFFFFF00u;

struct PaintLog {
    std::vector<std::string> events;
    // The rcPaint of the latest WM_PAINT of whichever logged window came last, in that window's
    // own client coordinates; right is 0 when nothing needed painting.
    RECT lastPaint{};
};
PaintLog g_log;

// WM_ERASEBKGND is logged and still goes on to DefWindowProcW, which fills the class background.
LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The control id tells the windows apart: 0 for a window made without a menu handle, 7 for the
    // child created with HMENU 7.
    if (message == WM_ERASEBKGND) g_log.events.push_back("erase " + std::to_string(GetDlgCtrlID(hwnd)));
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint sends WM_ERASEBKGND itself and clears the update region. Logging after it
        // puts "erase" ahead of "paint" in the log.
        BeginPaint(hwnd, &ps);
        g_log.events.push_back("paint " + std::to_string(GetDlgCtrlID(hwnd)));
        g_log.lastPaint = ps.rcPaint;
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Empties the queue and returns instead of waiting for more, so a test can check straight
// afterwards what the queued messages did.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Pixels are stored row by row: on a screen 240 wide, (20, 20) is index 20 * 240 + 20 = 4820.
// There is no bounds check, so x and y must lie on the screen.
std::uint32_t At(const zep::ImagePixels& screen, int x, int y) {
    return screen.argb[static_cast<std::size_t>(y) * screen.width + x];
}

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = LoggingProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"PaintLogged";
        RegisterClassW(&wc);
        WNDCLASSW green{};
        green.lpfnWndProc = DefWindowProcW;
        green.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
        green.lpszClassName = u"PaintGreen";
        RegisterClassW(&green);
        g_log = {};
    }
    // The class names are given back so that the next test's SetUp can register them again.
    void TearDown() override {
        UnregisterClassW(u"PaintLogged", nullptr);
        UnregisterClassW(u"PaintGreen", nullptr);
    }
    // Puts the device root first in the arguments, so the helper draws on the same device as the
    // test. Waiting for "ready" lets callers capture the screen without a sleep.
    std::unique_ptr<ChildProcess> Helper(const std::vector<std::string>& args) {
        std::vector<std::string> all = {device_.Root(), "window"};
        all.insert(all.end(), args.begin(), args.end());
        auto child = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/zeppainthelper", all);
        EXPECT_TRUE(child->Started());
        EXPECT_EQ(child->ReadLine(), "ready");
        return child;
    }
    // Being a member, the device exists before SetUp runs and goes after TearDown.
    zep::testing::TempDevice device_;
};

TEST_F(PaintTest, InvalidatedRectanglesMeetInOnePaintAndChildrenPaintAfterTheirParent) {
    HWND top = CreateWindowExW(0, u"PaintLogged", u"top", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"PaintLogged", u"", WS_CHILD | WS_VISIBLE, 50, 40, 20, 20, top,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_TRUE(top && child);
    Pump();
    g_log = {};
    // Both windows paint inside these two calls, without the message queue, the parent before its
    // child.
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    EXPECT_EQ(g_log.events, (std::vector<std::string>{"erase 0", "paint 0", "erase 7", "paint 7"}));
    Pump();  // the posted WM_PAINTs find nothing left to paint
    // The child's 20 x 20 rectangle was logged last, so a 0 here means that a queued WM_PAINT did
    // arrive afterwards, with an empty rectangle.
    EXPECT_EQ(g_log.lastPaint.right, 0);

    g_log = {};
    // The two rectangles are painted as their bounding box: left min(1, 10) = 1, top min(2, 3) =
    // 2, right max(6, 12) = 12, bottom max(6, 20) = 20. FALSE asks for no erase, so the log holds
    // a single "paint 0".
    RECT a{1, 2, 5, 6}, b{10, 3, 12, 20};
    InvalidateRect(top, &a, FALSE);
    InvalidateRect(top, &b, FALSE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
    Pump();
    EXPECT_EQ(g_log.events, std::vector<std::string>{"paint 0"});
    EXPECT_EQ(g_log.lastPaint.left, 1);
    EXPECT_EQ(g_log.lastPaint.top, 2);
    EXPECT_EQ(g_log.lastPaint.right, 12);
    EXPECT_EQ(g_log.lastPaint.bottom, 20);
    EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));

    // A validated region paints nothing; a rectangle over the child reaches it in its own terms.
    g_log = {};
    InvalidateRect(top, nullptr, TRUE);
    ValidateRect(top, nullptr);
    // Invalidating the whole parent reaches the child too, so the child is validated on its own.
    ValidateRect(child, nullptr);
    Pump();
    // A queued WM_PAINT may still be delivered; it counts as painting nothing if its rectangle is
    // empty.
    EXPECT_TRUE(g_log.events.empty() || g_log.lastPaint.right == 0);
    g_log = {};
    // The child lies at (50, 40) and is 20 wide: left is 60 - 50 = 10, top is 45 - 40 = 5, and
    // right, 200 - 50 = 150, is cut to 20. The child paints last, so lastPaint is its rectangle.
    RECT overChild{60, 45, 200, 50};
    InvalidateRect(top, &overChild, FALSE);
    UpdateWindow(top);
    ASSERT_EQ(g_log.events, (std::vector<std::string>{"paint 0", "paint 7"}));
    EXPECT_EQ(g_log.lastPaint.left, 10);
    EXPECT_EQ(g_log.lastPaint.right, 20);
    EXPECT_EQ(g_log.lastPaint.top, 5);

    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x1234), nullptr, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A window's DCs go with it.
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    // The DC belongs to the child, which is destroyed along with its parent.
    DestroyWindow(top);
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), CLR_INVALID);
}

TEST_F(PaintTest, WindowDrawingIsClippedToTheWindowAndItsParents) {
    HWND top = CreateWindowExW(0, u"PaintGreen", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                               nullptr);
    // The child reaches from x = 30 to 49, but the parent ends at 39, so ten of its twenty columns
    // can show.
    HWND child = CreateWindowExW(0, u"PaintLogged", u"", WS_CHILD | WS_VISIBLE, 30, 10, 20, 10, top, nullptr,
                                 nullptr, nullptr);
    // Paints what is pending first, so that the green background is already there when the red
    // fill follows.
    UpdateWindow(top);
    HDC dc = GetDC(child);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Larger than the child on all four sides, so that clipping alone decides where the red ends.
    RECT all{-100, -100, 100, 100};
    FillRect(dc, &all, red);
    DeleteObject(red);
    EXPECT_EQ(ReleaseDC(child, dc), 1);
    EXPECT_EQ(ReleaseDC(child, dc), 0);
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    EXPECT_EQ(At(screen, 29, 15), kGreen);
    EXPECT_EQ(At(screen, 30, 10), kRed);
    EXPECT_EQ(At(screen, 39, 19), kRed);
    EXPECT_EQ(At(screen, 35, 20), kGreen);
    EXPECT_EQ(At(screen, 40, 15), kDesktop);  // the parent cuts the child off
    DestroyWindow(top);

    // Partly off the screen on every side: the screen shows what lies on it.
    HWND wide = CreateWindowExW(0, u"PaintGreen", u"", WS_POPUP | WS_VISIBLE, -10, 300, 300, 50, nullptr, nullptr,
                                nullptr, nullptr);
    // Coordinates close to the limits of int: the right edge, 0x7FFFFF0A, still fits. The capture
    // has to succeed with such a window present.
    HWND far = CreateWindowExW(0, u"PaintGreen", u"", WS_POPUP | WS_VISIBLE, 0x7FFFFF00, -0x7FFFFF00, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
    UpdateWindow(wide);
    UpdateWindow(far);
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    EXPECT_EQ(At(screen, 0, 310), kGreen);
    EXPECT_EQ(At(screen, 239, 319), kGreen);
    EXPECT_EQ(At(screen, 0, 299), kDesktop);
    DestroyWindow(wide);
    DestroyWindow(far);

    HDC screenDc = GetDC(nullptr);
    ASSERT_NE(screenDc, nullptr);
    EXPECT_EQ(GetDeviceCaps(screenDc, LOGPIXELSY), 96);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(screenDc, u"Scan", 4, &size));
    EXPECT_GT(size.cx, 0);
    // SetPixel answers the colour as if it had drawn, but the pixel cannot be read back. The
    // screen's DC still answers device metrics and text sizes.
    EXPECT_EQ(SetPixel(screenDc, 0, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(screenDc, 0, 0), CLR_INVALID);  // nothing drawn
    EXPECT_EQ(ReleaseDC(nullptr, screenDc), 1);
}

TEST_F(PaintTest, TheScreenShowsTheWindowsOfTwoProcessesInOneZOrder) {
    // The helper's arguments are a name, x, y, width, height and an RRGGBB colour. Blue covers 10
    // to 109 both ways, yellow 60 to 79.
    auto blue = Helper({"blue", "10", "10", "100", "100", "0000FF"});
    auto yellow = Helper({"yellow", "60", "60", "20", "20", "FFFF00", "topmost"});
    // Created after both helpers' windows: it covers 50 to 149 both ways, above blue but still
    // below the topmost yellow. Point (65, 65) lies in all three.
    HWND green = CreateWindowExW(0, u"PaintGreen", u"green", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    UpdateWindow(green);
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    EXPECT_EQ(screen.width, 240u);
    EXPECT_EQ(At(screen, 5, 5), kDesktop);
    EXPECT_EQ(At(screen, 20, 20), kBlue);
    EXPECT_EQ(At(screen, 107, 16), kRed);      // the other process's child, cut off by its parent
    EXPECT_EQ(At(screen, 111, 16), kDesktop);
    EXPECT_EQ(At(screen, 55, 55), kGreen);     // the newer window above the older one
    EXPECT_EQ(At(screen, 65, 65), kYellow);    // a topmost window above both
    EXPECT_EQ(At(screen, 140, 140), kGreen);

    // Hidden, the newer window uncovers the other process's without it painting again.
    ShowWindow(green, SW_HIDE);
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    EXPECT_EQ(At(screen, 55, 55), kBlue);
    EXPECT_EQ(At(screen, 140, 140), kDesktop);
    // A process that ends takes its windows off the screen, and the next process to draw removes
    // its surface.
    blue->Kill();
    blue->Wait();
    auto surfaces = [&] {
        int count = 0;
        for (auto& entry : std::filesystem::directory_iterator(device_.Root() + "/.zep/surfaces"))
            count += entry.path().extension() == ".surface";
        return count;
    };
    EXPECT_EQ(surfaces(), 3);  // blue, yellow, green
    // This helper draws before it says ready, which removes blue's leftover file and adds its own:
    // 3 - 1 + 1 = 3.
    auto next = Helper({"next", "200", "300", "10", "10", "FFFFFF"});
    EXPECT_EQ(surfaces(), 3);  // yellow, green, next
    next->Kill();
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    EXPECT_EQ(At(screen, 20, 20), kDesktop);
    EXPECT_EQ(At(screen, 65, 65), kYellow);
    yellow->Kill();
    DestroyWindow(green);
}

}  // namespace
