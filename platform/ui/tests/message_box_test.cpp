// Message boxes: a modal dialog over the screen, answered by the device's keys and by taps on
// both platform types.
#include "zep/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "dialog_test_support.h"
#include "ui_test_window.h"

namespace {

using namespace zep::testing;

class MessageBoxTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { RegisterRecordingClass(); }
    // Runs a message box here while script answers it from another thread.
    int Ask(UINT flags, const std::function<void(HWND box)>& script, HWND owner = nullptr) {
        int answer = -1;
        std::atomic<HWND> box{nullptr};
        WhileRunning([&] { answer = MessageBoxW(owner, u"Do you really want to delete all files?", u"Question", flags); },
                     [&] {
                         ASSERT_TRUE(Shown([&] { return box = FindWindowW(WC_DIALOG, u"Question"); }));
                         script(box);
                     });
        return answer;
    }
    ProfileDevice device_{GetParam()};
};

TEST_P(MessageBoxTest, KeysPressTheDefaultOrTheFocusedButton) {
    EXPECT_EQ(Ask(MB_OK | MB_ICONINFORMATION, [](HWND) { Press(VK_RETURN); }), IDOK);
    EXPECT_EQ(Ask(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, [](HWND) { Press(VK_RETURN); }), IDNO);
    EXPECT_EQ(Ask(MB_OKCANCEL, [](HWND) { Press(VK_TBACK); }), IDCANCEL);
    EXPECT_EQ(Ask(MB_OK, [](HWND) { Press(VK_TBACK); }), IDOK);
    // Without a Cancel button the Back key does nothing; the arrows reach the other buttons.
    // Pocket PC: Right moves to No, Down on to Cancel; Smartphone: Right is nothing, Down goes to No.
    EXPECT_EQ(Ask(MB_YESNOCANCEL | MB_ICONEXCLAMATION,
                  [](HWND) {
                      Press(VK_RIGHT);
                      Press(VK_DOWN);
                      Press(VK_RETURN);
                  }),
              std::string(GetParam()).starts_with("smartphone") ? IDNO : IDCANCEL);
    EXPECT_EQ(Ask(MB_YESNO,
                  [](HWND box) {
                      Press(VK_TBACK);
                      Sleep(100);
                      EXPECT_TRUE(IsWindow(box));
                      Press(VK_RETURN);
                  }),
              IDYES);
}

TEST_P(MessageBoxTest, TapsPressButtonsAndTheOwnerWaitsDisabled) {
    HWND owner = MakeWindow(u"owner", WS_POPUP | WS_VISIBLE);
    MoveWindow(owner, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    int answer = Ask(
        MB_YESNO | MB_ICONHAND | MB_TOPMOST,
        [&](HWND box) {
            EXPECT_FALSE(IsWindowEnabled(owner));
            EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
            // The box lies within the screen, its buttons inside it.
            RECT r{};
            GetWindowRect(box, &r);
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
            EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN));
            ASSERT_NE(GetDlgItem(box, IDYES), nullptr);
            ASSERT_NE(GetDlgItem(box, IDNO), nullptr);
            Tap(box, IDNO);
        },
        owner);
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowW(WC_DIALOG, u"Question"), nullptr);
    DestroyWindow(owner);
}

INSTANTIATE_TEST_SUITE_P(Platforms, MessageBoxTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"));

}  // namespace
