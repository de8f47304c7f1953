// Modal full-screen dialogs with their soft-key bars, as every screen of the GUI makes them: the
// dialog fills the screen above its bar, the soft keys and their popup reach the dialog by keys
// and taps on both platform types, the Back key is the dialog's Cancel unless the dialog takes it
// over, and the bar of a window under a modal dialog does nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "menu_test_driver.h"
#include "ui_test_window.h"
#include "zep/aygshell.h"

namespace {

using zep::testing::Command;
using zep::testing::PressKeys;
using zep::testing::TestDialog;

constexpr WORD kSettings = 300;


// What a screen's WM_INITDIALOG does before its own work: full screen, and its soft-key bar.
HWND InitPage(HWND dialog, UINT bar) {
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR};
    EXPECT_TRUE(SHInitDialog(&init));
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = dialog;
    info.nToolBarId = bar;
    EXPECT_TRUE(SHCreateMenuBar(&info));
    return info.hwndMB;
}

class FullScreenDialogTest : public ::testing::TestWithParam<const char*> {
protected:
    FullScreenDialogTest() : device_(GetParam()) {}

    // Runs the settings screen with a bar; script drives it from another thread once it shows.
    INT_PTR Run(UINT bar, const std::function<void()>& script, bool takeBack = false) {
        dialog_.extra = [this, bar, takeBack](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                bar_ = InitPage(hwnd, bar);
                const WORD both = SHMBOF_NODEFAULT | SHMBOF_NOTIFY;
                if (takeBack) SendMessageW(SHFindMenuBar(hwnd), SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(both, both));
                return 0;
            }
            if (message == WM_HOTKEY) {
                ++hotKeys_;
                SHSendBackToFocusWindow(message, wParam, lParam);
                return TRUE;
            }
            return settler_.Take(message) ? TRUE : 0;
        };
        return RunDialog(script);
    }

    // Runs the settings screen with the procedure dialog_.extra gives it.
    INT_PTR RunDialog(const std::function<void()>& script) {
        INT_PTR result = 0;
        zep::testing::WhileRunning(
            [&] {
                result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kSettings), owner_, zep::testing::RecordingDialogProc,
                                         reinterpret_cast<LPARAM>(&dialog_));
            },
            [&] {
                if (!zep::testing::Shown(dialog_)) {
                    ADD_FAILURE() << "the dialog did not show";
                    return;
                }
                settler_.Settle(dialog_.hwnd);
                script();
            });
        return result;
    }

    void TapKey(int index) {
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        EXPECT_TRUE(zep::TapScreen(index == 0 ? width / 4 : width * 3 / 4, height - 10));
    }

    zep::testing::ProfileDevice device_;
    HWND owner_ = nullptr;
    HWND bar_ = nullptr;
    TestDialog dialog_;
    zep::testing::CQueueSettler settler_;
    std::atomic<int> hotKeys_{0};
};

TEST_P(FullScreenDialogTest, TheSoftKeysEndTheDialogByKeysAndByTaps) {
    struct Case {
        const char* what;
        std::function<void()> press;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Done by its key", [] { PressKeys({VK_TSOFT1}); }, IDOK},
        {"Cancel by its key", [] { PressKeys({VK_TSOFT2}); }, IDCANCEL},
        {"Done by a tap", [this] { TapKey(0); }, IDOK},
        {"Cancel by a tap", [this] { TapKey(1); }, IDCANCEL},
        {"Back is Cancel", [] { PressKeys({VK_TBACK}); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        RECT rect{};
        INT_PTR result = Run(116, [&] {
            GetWindowRect(dialog_.hwnd, &rect);
            c.press();
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(rect.right - rect.left, GetSystemMetrics(SM_CXSCREEN)) << c.what;
        EXPECT_EQ(rect.bottom, GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU)) << c.what;
        EXPECT_FALSE(IsWindow(bar_)) << "the bar went with its dialog: " << c.what;
        dialog_.commands.clear();
    }
}

TEST_P(FullScreenDialogTest, ThePopupsCommandReachesTheDialog) {
    INT_PTR result = Run(107, [&] {
        {
            zep::testing::CMenuDriver menu([](HWND) { PressKeys({VK_DOWN, VK_RETURN}); });
            PressKeys({VK_TSOFT2});
        }
        ASSERT_TRUE(zep::testing::Eventually([&] { return dialog_.Saw({40071, 0}); }, 5000));
        PressKeys({VK_TSOFT1});
        ASSERT_TRUE(zep::testing::Eventually([&] { return dialog_.Saw({40004, 0}); }, 5000));
        // A tap on the right soft key, then on the popup's first row.
        {
            zep::testing::CMenuDriver menu([](HWND popup) {
                POINT row = zep::testing::RowCentre(popup, {false, false, false}, 0);
                EXPECT_TRUE(zep::TapScreen(row.x, row.y));
            });
            TapKey(1);
        }
        ASSERT_TRUE(zep::testing::Eventually([&] { return dialog_.Saw({40069, 0}); }, 5000));
        PressKeys({VK_TBACK});
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog_.Commands(),
              (std::vector<Command>{{40071, 0}, {40004, 0}, {40069, 0}, {IDCANCEL, BN_CLICKED}}));
}

TEST_P(FullScreenDialogTest, TheBackKeyTakenOverIsABackspaceForTheFocusedEditBox) {
    std::u16string typed;
    INT_PTR result = Run(
        116,
        [&] {
            HWND edit = dialog_.Item(1073);
            SendMessageW(dialog_.hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
            PressKeys({'1', '2', '3', VK_TBACK, VK_TBACK});
            settler_.Settle(dialog_.hwnd);
            WCHAR text[16] = {};
            GetDlgItemTextW(dialog_.hwnd, 1073, text, 16);
            typed = text;
            // With nothing left to delete, Back still stays the dialog's.
            PressKeys({VK_TBACK, VK_TBACK, VK_TSOFT1});
        },
        true);
    EXPECT_EQ(result, IDOK);  // Back never cancelled it
    EXPECT_EQ(typed, u"1");
    EXPECT_EQ(hotKeys_, 4);
}

// The bar of a window under a modal dialog (the main window under a screen) does nothing.
TEST_P(FullScreenDialogTest, TheBarOfTheOwnerOfAModalDialogIsInert) {
    zep::testing::RegisterRecordingClass();
    zep::testing::CRecorder::Instance().Clear();
    owner_ = zep::testing::MakeWindow(u"main", WS_POPUP | WS_VISIBLE);
    ASSERT_NE(owner_, nullptr);
    SHMENUBARINFO info{sizeof info, owner_, 0, 116, nullptr, 0, 0, nullptr, 0};
    ASSERT_TRUE(SHCreateMenuBar(&info));
    // The screen without a bar of its own: only sized.
    dialog_.extra = [this](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message != WM_INITDIALOG) return settler_.Take(message) ? TRUE : 0;
        MoveWindow(hwnd, 0, 0, 100, 100, TRUE);
        return 0;
    };
    INT_PTR result = RunDialog([&] {
        TapKey(0);
        TapKey(1);
        PressKeys({VK_TSOFT1, VK_TSOFT2});
        settler_.Settle(dialog_.hwnd);
        PressKeys({VK_TBACK});
    });
    EXPECT_EQ(result, IDCANCEL);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    for (UINT message : zep::testing::CRecorder::Instance().Of(owner_)) EXPECT_NE(message, WM_COMMAND);
    DestroyWindow(owner_);
    zep::testing::CRecorder::Instance().Clear();
}

TEST_P(FullScreenDialogTest, AScreenWithItsBarLooksAsItShould) {
    INT_PTR result = Run(116, [&] {
        settler_.Settle(dialog_.hwnd);
        zep::testing::ExpectScreenAsGolden(std::string("dialog_") + GetParam() + ".png");
        PressKeys({VK_TSOFT1});
    });
    EXPECT_EQ(result, IDOK);
}

INSTANTIATE_TEST_SUITE_P(PlatformTypes, FullScreenDialogTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"),
                         [](const auto& info) { return std::string(info.param).substr(0, info.param[0] == 'p' ? 8 : 10); });

}  // namespace
