// The trackbar: its range and position by messages, and moved by keys, taps and a drag, each move
// told to the parent as WM_HSCROLL or (vertical) WM_VSCROLL with the position it reached.
#include <gtest/gtest.h>

#include <vector>

#include "control_test_parent.h"
#include "zep/commctrl.h"
#include "zep/input.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::testing::CNotices;
using zep::testing::Pump;

// Drives a trackbar by messages, keys and stylus, and checks both its position and the scroll
// messages its parent receives. The parent made by the fixture collects notices in the shared
// CNotices list, and Moves reduces them to message, code and position. Setting values by message
// must add nothing to that list, while moves by the user end with TB_ENDTRACK. Input is pumped
// before results are read, since the notices come from handling it.
struct Move {
    UINT message;
    UINT code;
    int position;
    bool operator==(const Move&) const = default;
};

std::vector<Move> Moves() {
    std::vector<Move> out;
    // For the two scroll messages the notice's item field carries the position.
    for (const auto& n : CNotices::Instance().seen)
        if (n.message == WM_HSCROLL || n.message == WM_VSCROLL) out.push_back({n.message, n.code, n.item});
    return out;
}

class TrackbarTest : public ::testing::Test {
protected:
    void SetUp() override { parent_ = zep::testing::MakeNoticeParent(240, 300); }
    void TearDown() override {
        // The queue is emptied after the parent is gone and before the device is destroyed.
        DestroyWindow(parent_);
        Pump();
    }
    zep::testing::TempDevice device_;
    HWND parent_ = nullptr;
};

TEST_F(TrackbarTest, RangeAndPositionAreClampedAndMovesNeedNoNotice) {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND bar = zep::testing::MakeControl(TRACKBAR_CLASSW, TBS_HORZ, parent_, 1145, {10, 10, 210, 40});
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 100);
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 3);
    struct Case {
        int set;
        int got;
    };
    // Against the range 0 to 3, position 7 is cut to 3 and -1 is raised to 0.
    for (const Case& c : {Case{2, 2}, Case{7, 3}, Case{-1, 0}}) {
        SendMessageW(bar, TBM_SETPOS, TRUE, c.set);
        EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), c.got) << c.set;
    }
    SendMessageW(bar, TBM_SETPOS, TRUE, 3);
    SendMessageW(bar, TBM_SETRANGEMAX, TRUE, 2);  // the position follows the range
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 2);
    // The answer is the line size being replaced, 1 by default.
    EXPECT_EQ(SendMessageW(bar, TBM_SETLINESIZE, 0, 2), 1);
    EXPECT_EQ(SendMessageW(bar, TBM_GETLINESIZE, 0, 0), 2);
    EXPECT_TRUE(Moves().empty());
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

TEST_F(TrackbarTest, KeysMoveByLineAndPageAndEndTheirTrack) {
    HWND bar = zep::testing::MakeControl(TRACKBAR_CLASSW, TBS_VERT | TBS_AUTOTICKS, parent_, 1145, {10, 10, 40, 210});
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    SendMessageW(bar, TBM_SETPOS, TRUE, 3);
    SetFocus(bar);
    // From 3 the position runs 2, 1, 2, 0, 0, 3: up lowers it and down raises it. The up key at 0
    // cannot move further but is still reported, so six keys give twelve notices.
    for (UINT vk : {VK_UP, VK_UP, VK_DOWN, VK_HOME, VK_UP, VK_END}) {
        ASSERT_TRUE(zep::PressKey(vk));
        Pump();
    }
    const std::vector<Move> expected = {
        {WM_VSCROLL, TB_LINEUP, 2}, {WM_VSCROLL, TB_ENDTRACK, 2},  {WM_VSCROLL, TB_LINEUP, 1},
        {WM_VSCROLL, TB_ENDTRACK, 1}, {WM_VSCROLL, TB_LINEDOWN, 2}, {WM_VSCROLL, TB_ENDTRACK, 2},
        {WM_VSCROLL, TB_TOP, 0},      {WM_VSCROLL, TB_ENDTRACK, 0}, {WM_VSCROLL, TB_LINEUP, 0},
        {WM_VSCROLL, TB_ENDTRACK, 0}, {WM_VSCROLL, TB_BOTTOM, 3},   {WM_VSCROLL, TB_ENDTRACK, 3}};
    EXPECT_EQ(Moves(), expected);
}

TEST_F(TrackbarTest, TapsPageTowardTheTapAndTheThumbFollowsADrag) {
    HWND bar = zep::testing::MakeControl(TRACKBAR_CLASSW, 0, parent_, 7, {0, 50, 240, 80});
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(bar, TBM_SETPAGESIZE, 0, 4);
    // The thumb starts at 0, near the left end, so this tap asks for one page to the right: 0 + 4
    // = 4.
    ASSERT_TRUE(zep::TapScreen(230, 60));  // right of the thumb
    Pump();
    EXPECT_EQ(GetFocus(), bar);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 4);
    std::vector<Move> expected = {{WM_HSCROLL, TB_PAGEDOWN, 4}, {WM_HSCROLL, TB_ENDTRACK, 4}};
    EXPECT_EQ(Moves(), expected);

    // Drag the thumb from where it is to the far left.
    CNotices::Instance().seen.clear();
    const int span = 240 - 2 * 5 - 5;  // roughly the channel
    // Estimates the thumb's centre at position 4 of 10: span is 240 - 10 - 5 = 225, and 7 + 225 *
    // 4 / 10 = 97. The press must land on the thumb, or it would page instead of drag.
    const int thumbX = 7 + span * 4 / 10;
    ASSERT_TRUE(zep::StylusDown(thumbX, 60));
    Pump();
    // Far left of the channel, so the position stops at the low limit, 0.
    ASSERT_TRUE(zep::StylusMove(0, 60));
    Pump();
    ASSERT_TRUE(zep::StylusUp(0, 60));
    Pump();
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 0);
    auto moves = Moves();
    ASSERT_EQ(moves.size(), 3u);
    // One move gives one TB_THUMBTRACK; the release then adds the final position and the end of
    // the track.
    EXPECT_EQ(moves[0], (Move{WM_HSCROLL, TB_THUMBTRACK, 0}));
    EXPECT_EQ(moves[1], (Move{WM_HSCROLL, TB_THUMBPOSITION, 0}));
    EXPECT_EQ(moves[2], (Move{WM_HSCROLL, TB_ENDTRACK, 0}));
}

}  // namespace
