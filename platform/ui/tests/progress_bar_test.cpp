// The progress bar: range, position, deltas and steps, each answering what it replaced; the
// filled part drawn in proportion.
#include <gtest/gtest.h>

#include "control_test_parent.h"
#include "zep/commctrl.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::testing::Pump;

// Sends progress bar messages to a real control and checks the answers, which are the values being
// replaced, and then the pixels of a half-filled bar. The fixture gives each test a temporary
// device and a parent window. Its teardown destroys the parent, and the bar with it, and empties
// the queue while the device still exists.
class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override { parent_ = zep::testing::MakeNoticeParent(240, 100); }
    void TearDown() override {
        DestroyWindow(parent_);
        Pump();
    }
    zep::testing::TempDevice device_;
    HWND parent_ = nullptr;
};

TEST_F(ProgressBarTest, PositionsStayInTheRangeAndAnswerThePreviousOne) {
    HWND bar = zep::testing::MakeControl(PROGRESS_CLASSW, 0, parent_, 1053, {5, 10, 235, 30});
    ASSERT_NE(bar, nullptr);
    // The answer is the old range, low limit in the low word and high limit in the high word, so
    // this also checks the default of 0 to 100.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100)), MAKELPARAM(0, 100));
    // The update screen's quarters.
    for (int expected : {25, 50, 75, 100}) {
        EXPECT_EQ(SendMessageW(bar, PBM_DELTAPOS, 25, 0), expected - 25);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), expected);
    }
    EXPECT_EQ(SendMessageW(bar, PBM_DELTAPOS, 25, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);  // no further than the top
    // The -5 travels in an unsigned WPARAM, is read back as signed and is raised to the low limit,
    // 0.
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(-5), 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

    // The answer 10 is the default step.
    EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 40, 0), 10);
    SendMessageW(bar, PBM_STEPIT, 0, 0);
    SendMessageW(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 80);
    // 80 + 40 = 120 is 20 past the top, and the bar goes on from there: 0 + 20 = 20.
    SendMessageW(bar, PBM_STEPIT, 0, 0);  // past the top it starts again
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 20);

    SendMessageW(bar, PBM_SETRANGE32, 10, 20);
    PBRANGE range{};
    // TRUE asks for the low limit as the answer; the structure receives both limits.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
    EXPECT_EQ(range.iHigh, 20);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 20);
}

TEST_F(ProgressBarTest, TheFilledPartGrowsWithThePosition) {
    // At 50 of the default 0 to 100 the fill ends near the middle, x = 101. The checks at 99 and
    // 103 leave a little room for the border.
    HWND bar = zep::testing::MakeControl(PROGRESS_CLASSW, PBS_SMOOTH, parent_, 1053, {0, 0, 202, 20});
    SendMessageW(bar, PBM_SETPOS, 50, 0);
    UpdateWindow(bar);
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    auto at = [&](int x, int y) { return screen.argb[static_cast<std::size_t>(y) * screen.width + x] & 0xFFFFFFu; };
    const std::uint32_t highlight = 0x000080u;  // the system highlight colour
    EXPECT_EQ(at(2, 10), highlight);
    EXPECT_EQ(at(99, 10), highlight);
    EXPECT_NE(at(103, 10), highlight);
    EXPECT_NE(at(190, 10), highlight);
}

}  // namespace
