// Menus built in code and loaded from resources, and popup menus driven on the screen by keys and
// taps as the device's input arrives, with their commands, grayed and checked items.
#include "zep/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "menu_test_driver.h"
#include "ui_test_window.h"
#include "zep/display.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

using zep::testing::CMenuDriver;
using zep::testing::CRecorder;
using zep::testing::PressKeys;
using zep::testing::RowCentre;

// Tests menus on two levels. Some tests build or load menus and check them through the menu calls
// alone; the rest open a window and a popup on a simulated screen. TrackPopupMenuEx does not
// return until the menu closes, so a CMenuDriver made just before it holds the script that presses
// keys or taps while the call waits. The test then checks the returned command and what CRecorder
// noted for the owner window. The recorder is one shared instance, so the fixture clears it before
// and after a test.
constexpr UINT kNoItem = 0xFFFFFFFFu;
// Rows of popup 1 of menu 106: Scan, Firewall (grayed), Updater, a separator, Other (a popup
// with About, checked, and Help), Exit.
const std::vector<bool> kMenuRows = {false, false, false, true, false, false};
// Both lists hold one flag per row, true for a separator. The tap test hands them to RowCentre
// with a row counted from zero, so a changed row in menu 106 needs its change here too.
const std::vector<bool> kOtherRows = {false, false};


// Tests that need no window skip Open and leave the handles null, which TearDown allows for.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        zep::testing::RegisterRecordingClass();
        CRecorder::Instance().Clear();
    }
    void TearDown() override {
        if (owner_) DestroyWindow(owner_);
        // Destroying the loaded menu takes popup_ with it, so popup_ gets no call of its own.
        if (menu_) DestroyMenu(menu_);
        // Cleared last, so that messages sent while the owner is destroyed do not stay for the
        // next test.
        CRecorder::Instance().Clear();
    }

    // A visible window over the screen above the soft-key band, and menu 106 loaded.
    void Open(const char* profile = nullptr) {
        // The profile is written before the screen metrics below are read to size the window.
        // ASSERT_ macros return from the function they stand in, which is why Open returns void.
        if (profile) {
            ASSERT_TRUE(zep::WriteDisplayProfile(device_.Root(), profile));
        }
        owner_ = CreateWindowExW(0, zep::testing::kRecordingClass, u"owner", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU), nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        menu_ = LoadMenuW(nullptr, MAKEINTRESOURCEW(106));
        ASSERT_NE(menu_, nullptr);
        popup_ = GetSubMenu(menu_, 1);
        ASSERT_NE(popup_, nullptr);
        // The handler claims only what the settler takes, with a result of 0; for other messages
        // it returns false and leaves them unanswered.
        CRecorder::Instance().handler = [this](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
            *result = 0;
            return settler_.Take(message);
        };
        // Dispatches what creating the window left in the queue, so that it is not still waiting
        // when a menu opens.
        Pump();
    }

    // Empties the queue without waiting. Posted messages reach the recorder only when dispatched,
    // so tests call this before they count them.
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // For driver scripts while a menu is open. It relies on the owner's handler passing messages
    // to settler_.Take, so a test that replaces the handler must keep doing that.
    void Settle() { settler_.Settle(owner_); }

    // With TPM_RETURNCMD the BOOL result carries the chosen command, or 0 when the menu was
    // dismissed, hence the cast.
    UINT Track(UINT flags = TPM_RETURNCMD, int x = 20, int y = 20) {
        return static_cast<UINT>(TrackPopupMenuEx(popup_, flags, x, y, owner_, nullptr));
    }

    struct KeyCase {
        const char* what;
        std::vector<UINT> keys;
        UINT command;  // 0: dismissed
    };
    // Each case's keys, pressed into a popup of its own, choose its command.
    void ExpectKeysChoose(const std::vector<KeyCase>& cases) {
        for (const KeyCase& c : cases) {
            UINT chosen;
            {
                // The driver must exist before Track blocks, and the inner block ends its life
                // before the result is checked.
                CMenuDriver driver([&](HWND) { PressKeys(c.keys); });
                chosen = Track();
            }
            EXPECT_EQ(chosen, c.command) << c.what;
            EXPECT_EQ(FindWindowW(zep::testing::kPopupClass, nullptr), nullptr) << c.what;  // the popups are gone
        }
    }

    // Counts messages recorded for the owner window alone; those of other windows are left out.
    int Seen(UINT message) {
        int n = 0;
        for (const auto& m : CRecorder::Instance().Seen())
            if (m.hwnd == owner_ && m.message == message) ++n;
        return n;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    zep::testing::TempDevice device_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
    // Borrowed from menu_, and valid only as long as that menu lives.
    HMENU popup_ = nullptr;
    zep::testing::CQueueSettler settler_;
};

// The outer menu becomes Five, Ten, a separator, Eleven, More, Last, and the popup Nineteen,
// Twenty. Later positions count on this layout, so an item added or moved here shifts the checks
// that follow.
TEST_F(MenusTest, ItemsBuiltInCodeKeepTheirPlacesStatesAndPopups) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(menu && sub);
    EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 10, u"Ten"));
    EXPECT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"Eleven"));
    EXPECT_TRUE(AppendMenuW(sub, MF_STRING, 20, u"Twenty"));
    EXPECT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More"));
    // Goes in front, so Ten moves to position 1, Eleven to 3 and More to 4.
    EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION, 5, u"Five"));
    EXPECT_TRUE(InsertMenuW(menu, 20, MF_BYCOMMAND, 19, u"Nineteen"));  // before 20, inside the popup
    EXPECT_TRUE(InsertMenuW(menu, 99, MF_BYPOSITION, 30, u"Last"));      // past the end: appended
    // The separator and the popup item count as one each, and the popup's own items are not
    // counted.
    EXPECT_EQ(GetMenuItemCount(menu), 6);
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    EXPECT_EQ(GetSubMenu(menu, 4), sub);
    // Position 0 is a plain item and 6 is one past the end; both answer null.
    EXPECT_EQ(GetSubMenu(menu, 0), nullptr);
    EXPECT_EQ(GetSubMenu(menu, 6), nullptr);

    // States answer what they were; commands are found inside popups too.
    EXPECT_EQ(EnableMenuItem(menu, 11, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 11, MF_BYCOMMAND | MF_DISABLED), MF_ENABLED);
    // Position 3 is Eleven again. The three calls take one item from grayed to enabled to disabled
    // to grayed, and each answers the state that the call before it left.
    EXPECT_EQ(EnableMenuItem(menu, 3, MF_BYPOSITION | MF_GRAYED), MF_DISABLED);
    EXPECT_EQ(EnableMenuItem(menu, 20, MF_GRAYED), MF_ENABLED);
    // Position 1 of the popup is Twenty, as Nineteen was put ahead of it. It was grayed through
    // the outer menu one call earlier.
    EXPECT_EQ(EnableMenuItem(sub, 1, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(CheckMenuItem(menu, 10, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 1, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 19, MF_CHECKED), MF_UNCHECKED);
    // Position 0 is Nineteen, checked one call earlier. Without MF_CHECKED in the flags this call
    // clears the mark, yet it still answers the old state.
    EXPECT_EQ(CheckMenuItem(sub, 0, MF_BYPOSITION), MF_CHECKED);

    // Cleared first, so that the error read below must come from the failing call.
    SetLastError(0);
    EXPECT_EQ(EnableMenuItem(menu, 999, MF_GRAYED), kNoItem);
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
    EXPECT_EQ(CheckMenuItem(menu, 6, MF_BYPOSITION | MF_CHECKED), kNoItem);
    // An unknown command makes the insert fail, whereas a position past the end, as with Last
    // above, appends.
    EXPECT_FALSE(InsertMenuW(menu, 999, MF_BYCOMMAND, 1, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

    // A popup has one holder, and no menu may hold itself.
    HMENU other = CreatePopupMenu();
    EXPECT_FALSE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"again"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The outer menu already holds this popup, so the append would close a ring of two; the next
    // call tries a ring of one.
    EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"loop"));
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"self"));
    // A value that is no menu gives a different error from a popup that already has a holder.
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, 0x1234, u"nothing"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);

    // RemoveMenu keeps the popup, which can then go elsewhere; DeleteMenu destroys it.
    EXPECT_TRUE(RemoveMenu(menu, 4, MF_BYPOSITION));
    // Left are Five, Ten, the separator, Eleven and Last.
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    EXPECT_TRUE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"moved"));
    // The moved popup is the only item here, so it is at position 0. The count of -1 below shows
    // that its handle died with the item.
    EXPECT_TRUE(DeleteMenu(other, 0, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(sub), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_TRUE(DeleteMenu(menu, 10, MF_BYCOMMAND));
    EXPECT_FALSE(RemoveMenu(menu, 10, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(menu), 4);

    // Destroying a popup that a menu holds takes its item away; destroying a menu its popups.
    HMENU inner = CreatePopupMenu();
    EXPECT_TRUE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"inner"));
    EXPECT_TRUE(DestroyMenu(inner));
    // The item moved here earlier was deleted, so the inner popup was the only one left and the
    // count falls to 0.
    EXPECT_EQ(GetMenuItemCount(other), 0);
    inner = CreatePopupMenu();
    EXPECT_TRUE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"inner"));
    EXPECT_TRUE(DestroyMenu(other));
    EXPECT_EQ(GetMenuItemCount(inner), -1);
    EXPECT_TRUE(DestroyMenu(menu));
    // The handle died with the first call, so a second destroy is refused.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(0x1234)), -1);
}

// CheckMenuItem answers the old state, so it serves as the reader here. Each call sets the very
// state it expects, so a check that passes changes nothing.
TEST_F(MenusTest, RadioItemsCheckOneOfTheirGroup) {
    HMENU menu = CreatePopupMenu();
    // All four start checked, so that the marks taken away within the group can be seen.
    for (UINT id : {1u, 2u, 3u, 4u}) AppendMenuW(menu, MF_CHECKED, id, u"item");
    EXPECT_TRUE(CheckMenuRadioItem(menu, 1, 3, 2, MF_BYCOMMAND));
    EXPECT_EQ(CheckMenuItem(menu, 1, MF_UNCHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 2, MF_CHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 3, MF_UNCHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 4, MF_CHECKED), MF_CHECKED);  // outside the group
    EXPECT_TRUE(CheckMenuRadioItem(menu, 0, 3, 3, MF_BYPOSITION));  // the fourth, command 4
    // The second group spans all four positions, so choosing the fourth takes the mark from
    // command 2.
    EXPECT_EQ(CheckMenuItem(menu, 2, MF_UNCHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 4, MF_CHECKED), MF_CHECKED);
    EXPECT_FALSE(CheckMenuRadioItem(menu, 1, 2, 3, MF_BYCOMMAND));  // not between first and last
    // This range runs backwards, and in the next call its last command, 9, is not in the menu.
    EXPECT_FALSE(CheckMenuRadioItem(menu, 3, 1, 2, MF_BYCOMMAND));
    EXPECT_FALSE(CheckMenuRadioItem(menu, 1, 9, 2, MF_BYCOMMAND));
    DestroyMenu(menu);
}

TEST_F(MenusTest, AMenuResourceLoadsWithItsPopupsAndStates) {
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(106));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    HMENU popup = GetSubMenu(menu, 1);
    EXPECT_EQ(GetMenuItemCount(popup), 6);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 1);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(popup, 4)), 2);
    // These four calls set the state they expect to find, so they read what the resource gave
    // without changing it.
    EXPECT_EQ(EnableMenuItem(menu, 40101, MF_GRAYED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 40071, MF_ENABLED), MF_ENABLED);
    EXPECT_EQ(CheckMenuItem(menu, 40089, MF_CHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 40086, MF_UNCHECKED), MF_UNCHECKED);
    // Two loads are two menus.
    HMENU again = LoadMenuW(nullptr, MAKEINTRESOURCEW(106));
    EXPECT_NE(again, menu);
    EXPECT_EQ(EnableMenuItem(again, 40101, MF_ENABLED), MF_GRAYED);
    EXPECT_TRUE(DestroyMenu(menu));
    // The popup was fetched before its menu was destroyed, and its handle went with the menu.
    EXPECT_EQ(GetMenuItemCount(popup), -1);
    EXPECT_TRUE(DestroyMenu(again));

    SetLastError(0);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    // A name that is not found is checked for its exact error, the missing number above only for
    // leaving some error.
    EXPECT_EQ(LoadMenuW(nullptr, u"named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// Keys, as the device delivers them to the front-most window, move through the popup and its
// cascade; grayed items and separators are passed over.
TEST_F(MenusTest, KeysChooseTheirItemOrDismissTheMenu) {
    Open();
    // Nothing is lit at first, so Down lights Scan, a second Down passes Firewall to Updater, and
    // a third passes the separator to Other. Up from nothing lights Exit, and a second Up lights
    // Other. A cascade opens with About lit, so Return there gives 40089, and Down then Return
    // gives 40086.
    ExpectKeysChoose({
        {"first item", {VK_DOWN, VK_RETURN}, 40069},
        {"the grayed item is passed", {VK_DOWN, VK_DOWN, VK_RETURN}, 40071},
        {"up wraps to the last", {VK_UP, VK_RETURN}, 40014},
        {"the left soft key chooses", {VK_DOWN, VK_TSOFT1}, 40069},
        {"into the cascade", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, 40086},
        {"the action key opens it too", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_RETURN}, 40089},
        {"and left closes it", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, 40014},
        {"back", {VK_DOWN, VK_TBACK}, 0},
        {"back twice from the cascade", {VK_UP, VK_UP, VK_RIGHT, VK_TBACK, VK_TBACK}, 0},
        {"the right soft key", {VK_DOWN, VK_TSOFT2}, 0},
        {"nothing lit", {VK_RETURN, VK_TBACK}, 0},
        {"digits are a phone's", {'3', VK_TBACK}, 0},
    });
    // The keys reached no window while the menu had them.
    Pump();
    EXPECT_EQ(Seen(WM_KEYDOWN), 0);
}

TEST_F(MenusTest, WithoutReturnCmdTheChosenCommandIsPostedToTheOwner) {
    Open();
    BOOL result;
    {
        CMenuDriver driver([](HWND) { PressKeys({VK_DOWN, VK_DOWN, VK_RETURN}); });
        result = TrackPopupMenuEx(popup_, TPM_LEFTALIGN, 20, 20, owner_, nullptr);
    }
    // Without TPM_RETURNCMD the result says only that the menu was shown, not what was chosen.
    EXPECT_EQ(result, TRUE);
    // The command was posted, so it reaches the recorder only once the queue is dispatched.
    Pump();
    auto seen = CRecorder::Instance().Seen();
    auto command = std::find_if(seen.begin(), seen.end(), [](const auto& m) { return m.message == WM_COMMAND; });
    ASSERT_NE(command, seen.end());
    // Comparing the whole wParam also shows that its high word is 0, as it is for a command from a
    // menu.
    EXPECT_EQ(command->wParam, WPARAM{40071});
    EXPECT_EQ(command->lParam, 0);

    // Dismissed: TRUE all the same, and nothing posted.
    CRecorder::Instance().Clear();
    {
        CMenuDriver driver([](HWND) { PressKeys({VK_TBACK}); });
        result = TrackPopupMenuEx(popup_, 0, 20, 20, owner_, nullptr);
    }
    EXPECT_EQ(result, TRUE);
    Pump();
    EXPECT_EQ(Seen(WM_COMMAND), 0);
}

TEST_F(MenusTest, TapsChooseEnabledItemsAndATapBesideDismisses) {
    Open();
    struct Case {
        const char* what;
        std::vector<std::size_t> rows;  // tapped in turn
        bool cascade;                   // then the cascade's second row
        UINT command;
    };
    // In the grayed and separator cases the first tap must leave the popup open, or the second tap
    // could not give the expected command.
    const Case cases[] = {
        {"an item", {0}, false, 40069},
        {"a grayed item does nothing", {1, 2}, false, 40071},
        {"a separator does nothing", {3, 5}, false, 40014},
        {"a popup item opens its popup", {4}, true, 40086},
    };
    for (const Case& c : cases) {
        UINT chosen;
        {
            CMenuDriver driver([&](HWND popup) {
                for (std::size_t row : c.rows) {
                    POINT p = RowCentre(popup, kMenuRows, row);
                    EXPECT_TRUE(zep::TapScreen(p.x, p.y));
                }
                if (!c.cascade) return;
                // The cascade opens while the script runs on, so the script waits for its window
                // before it works out where the row lies.
                HWND cascade = zep::testing::WaitForPopup(popup);
                ASSERT_NE(cascade, nullptr);
                POINT p = RowCentre(cascade, kOtherRows, 1);
                EXPECT_TRUE(zep::TapScreen(p.x, p.y));
            });
            chosen = Track();
        }
        EXPECT_EQ(chosen, c.command) << c.what;
    }

    // A tap beside the menu dismisses it and the window under it never sees the tap.
    CRecorder::Instance().Clear();
    UINT chosen;
    {
        // The point must lie outside the popup opened at 20,20 but inside the owner, because the
        // same tap has to reach the owner once the menu is gone.
        CMenuDriver driver([](HWND) { EXPECT_TRUE(zep::TapScreen(200, 250)); });
        chosen = Track();
    }
    EXPECT_EQ(chosen, 0u);
    Pump();
    EXPECT_EQ(Seen(WM_LBUTTONDOWN), 0);
    EXPECT_EQ(Seen(WM_LBUTTONUP), 0);
    // Then taps reach it again.
    EXPECT_TRUE(zep::TapScreen(200, 250));
    Pump();
    EXPECT_EQ(Seen(WM_LBUTTONDOWN), 1);
}

// The popup keeps to the screen and to the side its alignment asks for.
TEST_F(MenusTest, ThePopupIsPlacedByItsAlignmentOnTheScreen) {
    Open();
    struct Case {
        UINT flags;
        int x, y;
        bool exclude;
        RECT expectCorner;  // left, top of the popup; right and bottom unused
    };
    RECT size{0, 0, 0, 0};
    {
        // A first run only measures the popup, so the expected corners below follow its real size
        // instead of fixed numbers.
        CMenuDriver driver([&](HWND popup) {
            GetWindowRect(popup, &size);
            PressKeys({VK_TBACK});
        });
        Track(TPM_RETURNCMD, 0, 0);
    }
    const LONG w = size.right - size.left, h = size.bottom - size.top;
    // A rectangle that was never filled in would fail here, before it could spoil the expected
    // corners.
    ASSERT_GT(w, 40);
    ASSERT_GT(h, 100);
    // If the popup were 100 wide and 150 high, the second case would expect its corner at 100,100,
    // the third at 70,75 and the fourth at 140,170, pulled back from 230,310 to fit 240 by 320.
    const Case cases[] = {
        {TPM_LEFTALIGN | TPM_TOPALIGN, 10, 20, false, {10, 20, 0, 0}},
        {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 200, 250, false, {200 - w, 250 - h, 0, 0}},
        {TPM_CENTERALIGN | TPM_VCENTERALIGN, 120, 150, false, {120 - w / 2, 150 - h / 2, 0, 0}},
        {TPM_LEFTALIGN, 230, 310, false, {240 - w, 320 - h, 0, 0}},  // kept on the screen
        {TPM_LEFTALIGN | TPM_VERTICAL, 10, 20, true, {10, 60, 0, 0}},  // below the area
        {TPM_LEFTALIGN, 10, 20, true, {100, 20, 0, 0}},                // beside it
    };
    for (const Case& c : cases) {
        RECT placed{0, 0, 0, 0};
        // The area to keep clear runs from 0 to 100 across and 0 to 60 down, and the point 10,20
        // lies in it. With TPM_VERTICAL the popup keeps x at 10 and moves to y 60; without it, it
        // keeps y at 20 and moves to x 100.
        TPMPARAMS params{sizeof(TPMPARAMS), {0, 0, 100, 60}};
        {
            CMenuDriver driver([&](HWND popup) {
                GetWindowRect(popup, &placed);
                PressKeys({VK_TBACK});
            });
            TrackPopupMenuEx(popup_, c.flags | TPM_RETURNCMD, c.x, c.y, owner_, c.exclude ? &params : nullptr);
        }
        EXPECT_EQ(placed.left, c.expectCorner.left) << c.flags;
        EXPECT_EQ(placed.top, c.expectCorner.top) << c.flags;
    }
}

// While the menu is open the owner's other messages are handled; a second menu is refused;
// WM_QUIT dismisses the menu and stays for the thread's own loop.
TEST_F(MenusTest, TheMenusLoopServesOtherMessagesAndYieldsToQuit) {
    Open();
    BOOL nested = TRUE;
    DWORD nestedError = 0;
    CRecorder::Instance().handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
        *result = 0;
        // This handler replaces the one Open set, so it must still serve the settler, or Settle in
        // the script below would get no answer.
        if (message != WM_APP) return settler_.Take(message);
        // Runs from within the outer menu's loop, on the same thread, while that menu is still
        // open.
        nested = TrackPopupMenuEx(popup_, TPM_RETURNCMD, 0, 0, hwnd, nullptr);
        nestedError = GetLastError();
        return true;
    };
    // Taken here because the script needs the ID of the thread that tracks the menu, not of the
    // one it runs on.
    const DWORD thread = GetCurrentThreadId();
    UINT chosen;
    {
        CMenuDriver driver([&](HWND) {
            PostMessageW(owner_, WM_APP, 0, 0);
            // Makes sure WM_APP has been handled before the quit is posted, which could otherwise
            // end the menu first.
            Settle();
            PostThreadMessageW(thread, WM_QUIT, 3, 0);
        });
        chosen = Track();
    }
    EXPECT_EQ(chosen, 0u);
    EXPECT_EQ(nested, FALSE);
    EXPECT_EQ(nestedError, ERROR_POPUP_ALREADY_ACTIVE);
    MSG msg;
    // Finding the quit with its code 3 shows that the menu left it in the queue; removing it keeps
    // it from ending a later loop.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM{3});

    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(0x77), 0, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    EXPECT_FALSE(TrackPopupMenuEx(popup_, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The owner must be the caller's own.
    BOOL fromOtherThread = TRUE;
    // Joined in the same statement, so the captured locals outlive the thread.
    std::thread([&] { fromOtherThread = TrackPopupMenuEx(popup_, 0, 0, 0, owner_, nullptr); }).join();
    EXPECT_EQ(fromOtherThread, FALSE);
}

TEST_F(MenusTest, OnASmartPhoneTheItemsAreNumberedAndTheFirstIsLit) {
    Open("smartphone-176x220");
    // The numbers pass over the separator: Scan is 1, Firewall 2, Updater 3, Other 4 and Exit 5.
    // In the third case 2 does nothing and Scan stays lit, so Down passes Firewall to Updater,
    // 40071. After 4 the digits count within the cascade, where 2 is Help, 40086.
    ExpectKeysChoose({
        {"lit from the start", {VK_RETURN}, 40069},
        {"a digit chooses its item", {'3'}, 40071},
        {"a grayed item's digit does nothing", {'2', VK_DOWN, VK_RETURN}, 40071},
        {"a digit opens a popup item", {'4', '2'}, 40086},
        {"the last", {'5'}, 40014},
        {"no such number", {'9', VK_TSOFT2}, 0},
    });
}

// Golden screens: an open popup with its cascade, on each platform type.
class MenusGoldenTest : public MenusTest {
protected:
    void ExpectPopupShows(const std::vector<UINT>& keys, const std::string& golden) {
        {
            // The screen is compared inside the script because the popup is gone once Track
            // returns. Settle comes first, so the picture is not taken before the keys have had
            // their effect.
            CMenuDriver driver([&](HWND) {
                PressKeys(keys);
                Settle();
                zep::testing::ExpectScreenAsGolden(golden);
                PressKeys({VK_TBACK, VK_TBACK});
            });
            Track(TPM_RETURNCMD, 8, 16);
        }
    }
};

TEST_F(MenusGoldenTest, PocketPC) {
    Open("pocketpc-240x320");
    // Three Downs light Other and Right opens its cascade, so the two Backs in the script close
    // the cascade and then the popup.
    ExpectPopupShows({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT}, "popup_pocketpc.png");
}

TEST_F(MenusGoldenTest, SmartPhone) {
    Open("smartphone-176x220");
    // Scan is lit from the start, so two Downs light Other, and no cascade is opened.
    ExpectPopupShows({VK_DOWN, VK_DOWN}, "popup_smartphone.png");
}

}  // namespace
