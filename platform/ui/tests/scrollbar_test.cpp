// Scroll bars: a window's standard bars and the "SCROLLBAR" control, driven by the calls and by
// taps and drags on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "dialog_test_support.h"
#include "ui_test_window.h"
#include "zep/controls.h"
#include "zep/winerror.h"

namespace {

using namespace zep::testing;

// Checks scroll bars from three sides: the position, range and client area after the scroll calls,
// the messages a window receives when its bar is tapped or dragged, and the arithmetic of
// ScrollBarTarget. Recorded messages are turned into comparable values by ScrollsOf, so a test
// clears the recorder, acts on the screen, pumps, and then compares. The window under test stands
// at a fixed place, from which the screen coordinates of taps are worked out.
struct Scroll {
    UINT message;
    WORD code;
    WORD pos;
    // 0 for a window's standard bar, the control's handle for a SCROLLBAR control.
    LPARAM bar;
    bool operator==(const Scroll&) const = default;
};

// Keeps the messages received by this window, in order. The low word of wParam is the request, the
// high word the position.
std::vector<Scroll> ScrollsOf(HWND hwnd) {
    std::vector<Scroll> out;
    for (const auto& m : CRecorder::Instance().Seen())
        if (m.hwnd == hwnd && (m.message == WM_VSCROLL || m.message == WM_HSCROLL))
            out.push_back({m.message, LOWORD(m.wParam), HIWORD(m.wParam), m.lParam});
    return out;
}

class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterRecordingClass();
        CRecorder::Instance().Clear();
    }
    // A visible top-level window at (20, 20), 120 x 100.
    HWND Window(DWORD style = WS_VSCROLL) {
        HWND hwnd = MakeWindow(u"scrolled", WS_POPUP | style);
        MoveWindow(hwnd, 20, 20, 120, 100, TRUE);
        ShowWindow(hwnd, SW_SHOW);
        return hwnd;
    }
    ProfileDevice device_{"pocketpc-240x320"};
};

TEST_F(ScrollBarTest, StandardBarTakesItsRoomWhileThereIsSomethingToScroll) {
    HWND hwnd = Window();
    // The WS_VSCROLL style alone takes no room: until a range is set, the client area keeps the
    // full 120.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    SetLastError(0);
    EXPECT_FALSE(GetScrollInfo(hwnd, SB_VERT, &info));  // none yet
    EXPECT_EQ(GetLastError(), ERROR_NO_SCROLLBARS);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 120);

    // The greatest position is nMax - nPage + 1 = 99 - 10 + 1 = 90, so the 95 asked for becomes
    // 90.
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
    EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &set, TRUE), 90);  // the last page starts at 90
    GetClientRect(hwnd, &client);
    const int cx = GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_EQ(client.right, 120 - cx);
    EXPECT_EQ(client.bottom, 100);
    ASSERT_TRUE(GetScrollInfo(hwnd, SB_VERT, &info));
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 99);
    EXPECT_EQ(info.nPage, 10u);
    EXPECT_EQ(info.nPos, 90);
    EXPECT_EQ(SetScrollPos(hwnd, SB_VERT, 5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 5);
    // Four positions are left, 0 to 3, and the page covers them all, so the position of 5 falls
    // back to 0.
    EXPECT_TRUE(SetScrollRange(hwnd, SB_VERT, 0, 3, TRUE));
    int low = -1, high = -1;
    EXPECT_TRUE(GetScrollRange(hwnd, SB_VERT, &low, &high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 3);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 0);  // a page of 4 holds the whole range

    // Nothing to scroll: the bar goes, unless it is to stay disabled.
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 120);
    // The page of 10 is larger than the range, yet SIF_DISABLENOSCROLL keeps the bar, and the
    // client area stays narrower by its width.
    SCROLLINFO keep{sizeof keep, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 3, 10, 0, 0};
    SetScrollInfo(hwnd, SB_VERT, &keep, TRUE);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 120 - cx);
    EXPECT_TRUE(ShowScrollBar(hwnd, SB_VERT, FALSE));
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 120);

    // The bar follows the window's size.
    SetScrollInfo(hwnd, SB_VERT, &set, TRUE);
    MoveWindow(hwnd, 20, 20, 150, 80, TRUE);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 150 - cx);
    EXPECT_EQ(client.bottom, 80);
    DestroyWindow(hwnd);
}

TEST_F(ScrollBarTest, TapsAndDragsOnAStandardBarAskTheWindowToScroll) {
    HWND hwnd = Window();
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(hwnd, SB_VERT, &set, TRUE);
    PumpFor(20);
    const int cx = GetSystemMetrics(SM_CXVSCROLL);
    // The middle of the bar in screen coordinates: the window spans x from 20 to 139 and the bar
    // takes its last cx columns.
    const int x = 20 + 120 - cx / 2;
    CRecorder::Instance().Clear();
    ASSERT_TRUE(zep::TapScreen(x, 20 + 100 - 2));  // the down arrow
    PumpFor(30);
    EXPECT_EQ(ScrollsOf(hwnd), (std::vector<Scroll>{{WM_VSCROLL, SB_LINEDOWN, 0, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0, 0}}));
    CRecorder::Instance().Clear();
    // The recording window has not moved its bar after the arrow tap, so the thumb is still at the
    // top and this point lies below it.
    ASSERT_TRUE(zep::TapScreen(x, 20 + 80));  // the track below the thumb
    PumpFor(30);
    ASSERT_FALSE(ScrollsOf(hwnd).empty());
    EXPECT_EQ(ScrollsOf(hwnd).front().code, SB_PAGEDOWN);

    // Dragging the thumb down to the end of the track.
    CRecorder::Instance().Clear();
    // Two pixels past the up arrow, where the thumb begins at position 0.
    ASSERT_TRUE(zep::StylusDown(x, 20 + cx + 2));
    ASSERT_TRUE(zep::StylusMove(x, 20 + 60));
    ASSERT_TRUE(zep::StylusMove(x, 20 + 100));
    ASSERT_TRUE(zep::StylusUp(x, 20 + 100));
    PumpFor(30);
    auto drags = ScrollsOf(hwnd);
    ASSERT_GE(drags.size(), 3u);
    EXPECT_EQ(drags.front().code, SB_THUMBTRACK);
    // The release reports the final position just before SB_ENDSCROLL. The drag went to the very
    // end, so that is 90, the start of the last page.
    EXPECT_EQ(drags[drags.size() - 2], (Scroll{WM_VSCROLL, SB_THUMBPOSITION, 90, 0}));
    EXPECT_EQ(drags.back().code, SB_ENDSCROLL);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 0);  // the window moves it itself
    DestroyWindow(hwnd);
}

TEST_F(ScrollBarTest, ControlReportsWithItsOwnWindow) {
    HWND parent = Window(0);
    HWND bar = CreateWindowExW(0, WC_SCROLLBAR, nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 40, 100, 16, parent,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_POS, 0, 4, 0, 2, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &set, TRUE), 2);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 2);
    PumpFor(20);
    CRecorder::Instance().Clear();
    // Window origin 20 plus control origin (10, 40) plus a point inside the control gives (33,
    // 68): 3 pixels from its left edge, halfway down its height of 16.
    ASSERT_TRUE(zep::TapScreen(20 + 10 + 3, 20 + 40 + 8));  // the left arrow
    PumpFor(30);
    auto seen = ScrollsOf(parent);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Scroll{WM_HSCROLL, SB_LINELEFT, 0, reinterpret_cast<LPARAM>(bar)}));
    DestroyWindow(parent);
}

// With range 0 to 99 and page 10 the answers stay within 0 to 90: a page down from 85 would reach
// 95 and gives 90, and a thumb dragged to 500 gives 90 as well.
TEST(ScrollBarTarget, RequestsStayWithinTheRange) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 50, 0};
    struct Case {
        WORD request;
        int pos;
        // The thumb's position, which matters to the two thumb requests; the other rows pass 0 and
        // go by pos.
        int track;
        int want;
    } cases[] = {
        {SB_LINEUP, 50, 0, 49},   {SB_LINEDOWN, 50, 0, 51},      {SB_PAGEUP, 50, 0, 40},
        {SB_PAGEDOWN, 85, 0, 90}, {SB_LINEUP, 0, 0, 0},          {SB_THUMBTRACK, 50, 33, 33},
        {SB_THUMBPOSITION, 50, 500, 90}, {SB_TOP, 50, 0, 0},     {SB_BOTTOM, 50, 0, 90},
        {SB_ENDSCROLL, 50, 0, 50},
    };
    for (const Case& c : cases) {
        info.nPos = c.pos;
        EXPECT_EQ(zep::ScrollBarTarget(info, c.request, c.track), c.want) << c.request;
    }
}

}  // namespace
