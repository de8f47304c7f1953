// Soft-key bars from menu-bar resources and full-screen dialogs: the soft keys pressed by the
// device's keys and by taps on both platform types, their popups and commands, button changes
// through the button messages, and keys taken over from the bar.
#include "zep/aygshell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "menu_test_driver.h"
#include "ui_test_window.h"
#include "zep/display.h"
#include "zep/module.h"
#include "zep/testing/device_tool_run.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/winerror.h"

namespace {

using zep::testing::CMenuDriver;
using zep::testing::CRecorder;
using zep::testing::PressKeys;
using zep::testing::RowCentre;

// Rows of popup 1 of menu 106: Scan, Firewall (grayed), Updater, a separator, Exit.
const std::vector<bool> kMenuRows = {false, false, false, true, false};


class MenuBarTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(zep::WriteDisplayProfile(device_.Root(), GetParam()));
        zep::testing::RegisterRecordingClass();
        CRecorder::Instance().Clear();
        owner_ = zep::testing::MakeWindow(u"owner", WS_POPUP | WS_VISIBLE);
        focus_ = zep::testing::MakeWindow(u"edit", WS_CHILD | WS_VISIBLE, owner_, 1073);
        ASSERT_TRUE(owner_ && focus_);
        SetFocus(focus_);
        CRecorder::Instance().handler = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
            *result = 0;
            if (message != WM_HOTKEY || hwnd != owner_ || !backspace_) return settler_.Take(message);
            SHSendBackToFocusWindow(message, wParam, lParam);
            return true;
        };
        SHINITDLGINFO init{SHIDIM_FLAGS, owner_, SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR};
        ASSERT_TRUE(SHInitDialog(&init));
        width_ = GetSystemMetrics(SM_CXSCREEN);
        height_ = GetSystemMetrics(SM_CYSCREEN);
    }
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        CRecorder::Instance().Clear();
    }

    HWND MakeBar(UINT id, DWORD flags = 0, HINSTANCE resources = nullptr) {
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = owner_;
        info.dwFlags = flags;
        info.nToolBarId = id;
        info.hInstRes = resources;
        if (!SHCreateMenuBar(&info)) return nullptr;
        Pump();
        return info.hwndMB;
    }

    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // Presses keys and handles what they cause (a popup they open runs its menu meanwhile).
    void PressAndPump(std::initializer_list<UINT> keys) {
        PressKeys(keys);
        Pump();
    }

    void TapAndPump(int x, int y) {
        EXPECT_TRUE(zep::TapScreen(x, y));
        Pump();
    }

    // The commands the owner got since the last call.
    std::vector<WPARAM> Commands() {
        std::vector<WPARAM> out;
        auto seen = CRecorder::Instance().Seen();
        for (std::size_t i = commandsFrom_; i < seen.size(); ++i)
            if (seen[i].hwnd == owner_ && seen[i].message == WM_COMMAND) out.push_back(seen[i].wParam);
        commandsFrom_ = seen.size();
        return out;
    }
    std::vector<WPARAM> KeysOf(HWND hwnd, UINT message = WM_KEYDOWN) {
        std::vector<WPARAM> out;
        for (const auto& m : CRecorder::Instance().Seen())
            if (m.hwnd == hwnd && m.message == message) out.push_back(m.wParam);
        return out;
    }
    void Forget() {
        auto handler = CRecorder::Instance().handler;
        CRecorder::Instance().Clear();
        CRecorder::Instance().handler = handler;
        commandsFrom_ = 0;
    }

    void Settle() { settler_.Settle(owner_); }

    std::string Text(HWND bar, int command) {
        WCHAR text[32] = {};
        TBBUTTONINFOW info{sizeof info, TBIF_TEXT, 0, 0, 0, 0, 0, 0, text, 32};
        if (SendMessageW(bar, TB_GETBUTTONINFOW, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&info)) < 0)
            return "(none)";
        return zep::WideToUtf8(text);
    }

    // Where the stylus presses a soft key: the middle of its half of the bar.
    POINT Key(int index) const { return {index == 0 ? width_ / 4 : width_ * 3 / 4, height_ - 10}; }

    zep::testing::TempDevice device_;
    HWND owner_ = nullptr;
    HWND focus_ = nullptr;
    int width_ = 0, height_ = 0;
    bool backspace_ = false;
    std::size_t commandsFrom_ = 0;
    zep::testing::CQueueSettler settler_;
};

TEST_P(MenuBarTest, TheBarComesFromItsResourceAtTheBottomOfTheScreen) {
    HWND bar = MakeBar(107);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SHFindMenuBar(owner_), bar);
    EXPECT_EQ(SHFindMenuBar(focus_), nullptr);
    EXPECT_EQ(GetWindow(bar, GW_OWNER), owner_);
    EXPECT_TRUE(IsWindowVisible(bar));
    RECT rect{}, dialog{};
    GetWindowRect(bar, &rect);
    GetWindowRect(owner_, &dialog);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, width_);
    EXPECT_EQ(rect.bottom, height_);
    EXPECT_EQ(rect.top, height_ - GetSystemMetrics(SM_CYMENU));
    // The full-screen dialog fills the screen above the bar.
    EXPECT_EQ(dialog.left, 0);
    EXPECT_EQ(dialog.top, 0);
    EXPECT_EQ(dialog.right, width_);
    EXPECT_EQ(dialog.bottom, rect.top);

    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);
    EXPECT_EQ(Text(bar, 40004), "Scan");
    EXPECT_EQ(Text(bar, 40026), "Menu");
    HMENU popup = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40026));
    EXPECT_EQ(GetMenuItemCount(popup), 5);
    EXPECT_EQ(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40004), 0);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
    EXPECT_EQ(GetSubMenu(menu, 1), popup);

    // The bar goes with its owner, and its menu with it.
    DestroyWindow(owner_);
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(SHFindMenuBar(owner_), nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), -1);
}

TEST_P(MenuBarTest, SoftKeysPressTheirButtonsAndOpenTheirPopups) {
    HWND bar = MakeBar(107);
    ASSERT_NE(bar, nullptr);
    PressAndPump({VK_TSOFT1});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40004});

    RECT popupRect{};
    {
        CMenuDriver driver([&](HWND popup) {
            GetWindowRect(popup, &popupRect);
            PressKeys({VK_DOWN, VK_RETURN});  // opened by a key, the first row is lit
        });
        PressAndPump({VK_TSOFT2});
    }
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40071});
    // Above the bar, at the right soft key's side.
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    EXPECT_EQ(popupRect.bottom, barRect.top);
    EXPECT_EQ(popupRect.right, width_);

    // The same soft key closes the popup again; so does Back. Neither chooses anything.
    for (UINT close : {VK_TSOFT2, VK_TBACK}) {
        {
            CMenuDriver driver([&](HWND) { PressKeys({close}); });
            PressAndPump({VK_TSOFT2});
        }
        EXPECT_TRUE(Commands().empty()) << close;
    }
    // The popup's items change as the owner changes them.
    EnableMenuItem(reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 40026)), 40069, MF_GRAYED);
    {
        CMenuDriver driver([&](HWND) { PressKeys({VK_RETURN}); });
        PressAndPump({VK_TSOFT2});
    }
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40071});

    // Also while the owner is the front-most window rather than its bar.
    SetForegroundWindow(owner_);
    PressAndPump({VK_TSOFT1});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40004});
    // An owner over the whole screen, shown or brought forward, keeps its bar in front of it.
    MoveWindow(owner_, 0, 0, width_, height_, TRUE);
    ShowWindow(owner_, SW_SHOW);
    TapAndPump(Key(0).x, Key(0).y);
    SetForegroundWindow(owner_);
    TapAndPump(Key(0).x, Key(0).y);
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{40004, 40004}));
    // Not while the owner is disabled, as it is under a modal dialog.
    EnableWindow(owner_, FALSE);
    PressAndPump({VK_TSOFT1, VK_TSOFT2});
    TapAndPump(Key(0).x, Key(0).y);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(FindWindowW(zep::testing::kPopupClass, nullptr), nullptr);
    EnableWindow(owner_, TRUE);
    // The soft keys never reached the focused window.
    EXPECT_TRUE(KeysOf(focus_).empty());
}

TEST_P(MenuBarTest, TapsPressTheSoftKeysAndTheirPopupsItems) {
    HWND bar = MakeBar(107);
    ASSERT_NE(bar, nullptr);
    TapAndPump(Key(0).x, Key(0).y);
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40004});
    // A tap on the bar leaves the owner active and the focus where it was.
    EXPECT_EQ(GetActiveWindow(), owner_);
    EXPECT_EQ(GetFocus(), focus_);

    {
        CMenuDriver driver([&](HWND popup) {
            POINT row = RowCentre(popup, kMenuRows, 4);
            EXPECT_TRUE(zep::TapScreen(row.x, row.y));
        });
        TapAndPump(Key(1).x, Key(1).y);
    }
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40014});

    // A tap on the open popup's soft key closes it; that tap presses nothing.
    {
        CMenuDriver driver([&](HWND) { EXPECT_TRUE(zep::TapScreen(Key(1).x, Key(1).y)); });
        TapAndPump(Key(1).x, Key(1).y);
    }
    Pump();
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(FindWindowW(zep::testing::kPopupClass, nullptr), nullptr);

    // Down on one key and up on the other presses neither.
    EXPECT_TRUE(zep::StylusDown(Key(0).x, Key(0).y));
    EXPECT_TRUE(zep::StylusUp(Key(1).x, Key(1).y));
    Pump();
    EXPECT_TRUE(Commands().empty());
}

// The main window's soft key change: command, text and state in one TB_SETBUTTONINFO.
TEST_P(MenuBarTest, ButtonChangesTakeEffectAndAreShown) {
    HWND bar = MakeBar(107);
    ASSERT_NE(bar, nullptr);
    WCHAR stop[] = u"Stop";
    TBBUTTONINFOW info{sizeof info, TBIF_TEXT | TBIF_STATE | TBIF_COMMAND, 40020, 0, TBSTATE_ENABLED, 0, 0, 0, stop, 0};
    EXPECT_EQ(SendMessageW(bar, TB_SETBUTTONINFOW, 40004, reinterpret_cast<LPARAM>(&info)), TRUE);
    EXPECT_EQ(Text(bar, 40020), "Stop");
    EXPECT_EQ(Text(bar, 40004), "(none)");
    EXPECT_EQ(SendMessageW(bar, TB_SETBUTTONINFOW, 40004, reinterpret_cast<LPARAM>(&info)), FALSE);
    PressAndPump({VK_TSOFT1});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40020});

    // Hidden or disabled, a soft key presses nothing and is not passed on either.
    struct Case {
        BYTE state;
        const char* what;
    };
    for (const Case& c : {Case{TBSTATE_HIDDEN, "hidden"}, Case{TBSTATE_ENABLED | TBSTATE_HIDDEN, "hidden enabled"},
                          Case{0, "disabled"}}) {
        EXPECT_TRUE(SendMessageW(bar, TB_SETSTATE, 40020, c.state));
        EXPECT_EQ(SendMessageW(bar, TB_GETSTATE, 40020, 0), c.state);
        PressAndPump({VK_TSOFT1});
        TapAndPump(Key(0).x, Key(0).y);
        EXPECT_TRUE(Commands().empty()) << c.what;
        EXPECT_TRUE(KeysOf(focus_).empty()) << c.what;
    }
    EXPECT_TRUE(SendMessageW(bar, TB_SETSTATE, 40020, TBSTATE_ENABLED));

    // The other button messages, by command and by place.
    EXPECT_TRUE(SendMessageW(bar, TB_ENABLEBUTTON, 40026, FALSE));
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 40026, 0));
    EXPECT_TRUE(SendMessageW(bar, TB_HIDEBUTTON, 40026, TRUE));
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONHIDDEN, 40026, 0));
    EXPECT_TRUE(SendMessageW(bar, TB_HIDEBUTTON, 40026, FALSE));
    EXPECT_EQ(SendMessageW(bar, TB_COMMANDTOINDEX, 40026, 0), 1);
    EXPECT_EQ(SendMessageW(bar, TB_COMMANDTOINDEX, 12345, 0), -1);
    EXPECT_FALSE(SendMessageW(bar, TB_ENABLEBUTTON, 12345, TRUE));
    EXPECT_EQ(SendMessageW(bar, TB_GETSTATE, 12345, 0), -1);
    TBBUTTONINFOW byIndex{};
    byIndex.cbSize = sizeof byIndex;
    byIndex.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_STATE | TBIF_STYLE;
    EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 1, reinterpret_cast<LPARAM>(&byIndex)), 1);
    EXPECT_EQ(byIndex.idCommand, 40026);
    EXPECT_EQ(byIndex.fsState, 0);
    EXPECT_EQ(byIndex.fsStyle, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE);
    EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 2, reinterpret_cast<LPARAM>(&byIndex)), -1);
    PressAndPump({VK_TSOFT2});  // disabled: no popup
    EXPECT_EQ(FindWindowW(zep::testing::kPopupClass, nullptr), nullptr);

    // The screen shows "Stop" on the left and a grey "Menu" on the right.
    Pump();
    zep::testing::ExpectScreenAsGolden(std::string("menubar_") + GetParam() + ".png");
}

TEST_P(MenuBarTest, AnOpenPopupOfTheBarLooksAsItShould) {
    ASSERT_NE(MakeBar(107), nullptr);
    {
        CMenuDriver driver([&](HWND) {
            PressKeys({VK_DOWN});
            Settle();
            zep::testing::ExpectScreenAsGolden(std::string("menubar_popup_") + GetParam() + ".png");
            PressKeys({VK_TBACK});
        });
        PressAndPump({VK_TSOFT2});
    }
    EXPECT_TRUE(Commands().empty());
}

// The Back key: a plain key for the focused window, until the owner takes it over from the bar.
TEST_P(MenuBarTest, TheBackKeyCanBeTakenOverFromTheBar) {
    HWND bar = MakeBar(116);
    ASSERT_NE(bar, nullptr);
    PressAndPump({VK_TBACK});
    EXPECT_EQ(KeysOf(focus_), std::vector<WPARAM>{VK_ESCAPE});
    EXPECT_TRUE(KeysOf(owner_, WM_HOTKEY).empty());
    Forget();

    const WORD both = SHMBOF_NODEFAULT | SHMBOF_NOTIFY;
    EXPECT_TRUE(SendMessageW(SHFindMenuBar(owner_), SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(both, both)));
    backspace_ = true;
    PressAndPump({VK_TBACK});
    Pump();
    // The owner got it as a hot key and handed the focused window a backspace.
    auto hotKeys = KeysOf(owner_, WM_HOTKEY);
    ASSERT_EQ(hotKeys.size(), 1u);
    auto seen = CRecorder::Instance().Seen();
    auto hotKey = std::find_if(seen.begin(), seen.end(), [](const auto& m) { return m.message == WM_HOTKEY; });
    EXPECT_EQ(HIWORD(static_cast<DWORD_PTR>(hotKey->lParam)), VK_TBACK);
    EXPECT_EQ(KeysOf(focus_), std::vector<WPARAM>{VK_BACK});
    EXPECT_EQ(KeysOf(focus_, WM_KEYUP), std::vector<WPARAM>{VK_BACK});
    Forget();

    // Notified only: the key goes on as well. Cleared: a plain key again.
    EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT, 0)));
    backspace_ = false;
    PressAndPump({VK_TBACK});
    Pump();
    EXPECT_EQ(KeysOf(owner_, WM_HOTKEY).size(), 1u);
    EXPECT_EQ(KeysOf(focus_), std::vector<WPARAM>{VK_ESCAPE});
    Forget();
    EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(both, 0)));
    PressAndPump({VK_TBACK});
    EXPECT_TRUE(KeysOf(owner_, WM_HOTKEY).empty());
    EXPECT_EQ(KeysOf(focus_), std::vector<WPARAM>{VK_ESCAPE});
    Forget();

    // Taken without notice: the key is gone. Other keys and messages are no backspace.
    EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TTALK, MAKELPARAM(SHMBOF_NODEFAULT, SHMBOF_NODEFAULT)));
    PressAndPump({VK_TTALK});
    EXPECT_TRUE(KeysOf(focus_).empty());
    SHSendBackToFocusWindow(WM_HOTKEY, 0, MAKELPARAM(MOD_WIN, VK_TTALK));
    SHSendBackToFocusWindow(WM_KEYDOWN, VK_TBACK, MAKELPARAM(MOD_WIN, VK_TBACK));
    Pump();
    EXPECT_TRUE(KeysOf(focus_).empty());
}

TEST_P(MenuBarTest, ASoftKeyWithoutAButtonIsAPlainKey) {
    HWND bar = MakeBar(1055);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 1);
    PressAndPump({VK_TSOFT1, VK_TSOFT2});
    EXPECT_EQ(KeysOf(focus_), std::vector<WPARAM>{VK_TSOFT2});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{1});  // IDOK
}

// The bar's texts, menu and popup come from the module the caller names.
TEST_P(MenuBarTest, ResourcesComeFromTheNamedModule) {
    HMODULE library = LoadLibraryW(u"zepmenuloc.dll");
    ASSERT_NE(library, nullptr);
    HWND bar = MakeBar(107, 0, library);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Text(bar, 40004), "Check");
    EXPECT_EQ(Text(bar, 40026), "More");
    {
        CMenuDriver driver([&](HWND) { PressKeys({VK_RETURN}); });
        PressAndPump({VK_TSOFT2});
    }
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40500});
    DestroyWindow(owner_);
    FreeLibrary(library);
}

// The presenter's keys and taps (the device tool in a process of its own) press the bar of the
// front-most window, which lives in a third process.
TEST_P(MenuBarTest, ThePresentersKeysAndTapsPressTheBarOfAnotherProcess) {
    const std::string height = std::to_string(height_ - GetSystemMetrics(SM_CYMENU));
    zep::testing::ChildProcess helper(zep::testing::BinaryDir() + "/zeppainthelper",
                                      {device_.Root(), "window", "other", "0", "0", std::to_string(width_), height,
                                       "FFFFFF", "menubar"});
    ASSERT_EQ(helper.ReadLine(), "ready");
    auto tool = [&](const std::string& words) {
        int status = -1;
        zep::testing::RunDeviceTool(device_.Root(), words, &status);
        EXPECT_EQ(status, 0) << words;
    };
    tool("key soft1");
    EXPECT_EQ(helper.ReadLine(), "command 40004");
    tool("key soft2");
    tool("key action");  // in the popup that soft2 opened: its first row
    EXPECT_EQ(helper.ReadLine(), "command 40500");
    tool("tap " + std::to_string(Key(0).x) + " " + std::to_string(Key(0).y));
    EXPECT_EQ(helper.ReadLine(), "command 40004");
    helper.Kill();
    // Nothing of it reached this process's windows.
    Pump();
    EXPECT_TRUE(Commands().empty());
}

TEST_P(MenuBarTest, AMenusTopLevelItemsCanBeTheButtons) {
    HWND bar = MakeBar(200, SHCMBF_HMENU);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);
    EXPECT_EQ(Text(bar, 1), "Done");
    PressAndPump({VK_TSOFT1});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{1});
    {
        CMenuDriver driver([&](HWND) { PressKeys({VK_DOWN, VK_RETURN}); });
        PressAndPump({VK_TSOFT2});
    }
    EXPECT_EQ(Commands(), std::vector<WPARAM>{40063});
}

TEST_P(MenuBarTest, HiddenEmptyAndColouredBars) {
    HWND hidden = MakeBar(116, SHCMBF_HIDDEN);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(IsWindowVisible(hidden));
    // A hidden bar takes no keys; shown again, it does.
    PressAndPump({VK_TSOFT1});
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(KeysOf(focus_), std::vector<WPARAM>{VK_TSOFT1});
    ShowWindow(hidden, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), owner_);  // shown, it does not take the activation
    PressAndPump({VK_TSOFT1});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{1});
    DestroyWindow(hidden);

    HWND empty = MakeBar(0, SHCMBF_EMPTYBAR | SHCMBF_COLORBK);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SendMessageW(empty, TB_BUTTONCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(empty, SHCMBM_GETMENU, 0, 0), 0);
}

TEST_P(MenuBarTest, BarsThatCannotBeMadeFailWithTheirError) {
    SetLastError(0);
    EXPECT_EQ(MakeBar(9999), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(MakeBar(108), nullptr);  // its menu is missing
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(MakeBar(9999, SHCMBF_HMENU), nullptr);
    EXPECT_EQ(SHFindMenuBar(owner_), nullptr);
    EXPECT_FALSE(SHCreateMenuBar(nullptr));
    SHMENUBARINFO info{sizeof info, reinterpret_cast<HWND>(0x1234), 0, 107, nullptr, 0, 0, nullptr, 0};
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_P(MenuBarTest, FullScreenDialogs) {
    HWND dialog = zep::testing::MakeWindow(u"dialog", WS_POPUP | WS_VISIBLE);
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON | SHIDIF_EMPTYMENU};
    ASSERT_TRUE(SHInitDialog(&init));
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.right - rect.left, width_);
    EXPECT_EQ(rect.bottom - rect.top, height_ - GetSystemMetrics(SM_CYMENU));
    EXPECT_NE(CRecorder::Instance().Of(dialog), std::vector<UINT>{});
    EXPECT_NE(GetWindowLongW(dialog, GWL_EXSTYLE) & static_cast<LONG>(0x80000000u), 0);
    HWND empty = SHFindMenuBar(dialog);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SendMessageW(empty, TB_BUTTONCOUNT, 0, 0), 0);

    // Without sizing flags nothing moves.
    MoveWindow(dialog, 5, 6, 50, 60, TRUE);
    SHINITDLGINFO plain{SHIDIM_FLAGS, dialog, SHIDIF_SIPDOWN};
    EXPECT_TRUE(SHInitDialog(&plain));
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.bottom, 66);

    SHINITDLGINFO noMask{0, dialog, SHIDIF_SIZEDLG};
    EXPECT_FALSE(SHInitDialog(&noMask));
    SHINITDLGINFO noWindow{SHIDIM_FLAGS, reinterpret_cast<HWND>(0x1234), SHIDIF_SIZEDLG};
    EXPECT_FALSE(SHInitDialog(&noWindow));
    EXPECT_FALSE(SHInitDialog(nullptr));

    EXPECT_TRUE(SHFullScreen(dialog, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
    EXPECT_FALSE(SHFullScreen(reinterpret_cast<HWND>(0x1234), SHFS_HIDETASKBAR));
    DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(PlatformTypes, MenuBarTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"),
                         [](const auto& info) { return std::string(info.param).substr(0, info.param[0] == 'p' ? 8 : 10); });

}  // namespace
