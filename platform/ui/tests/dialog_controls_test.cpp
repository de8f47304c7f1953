// A dialog from a template with every kind of control the screens are made of - static texts
// and an icon, an edit box, check and radio buttons, a list view, a trackbar, a time picker, a progress bar, a
// scroll bar and push buttons - run modally on each platform type and driven by the device's
// taps and keys, its controls' states and notifications read back, and its screen compared with
// a golden picture.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "dialog_test_support.h"
#include "zep/commctrl.h"
#include "zep/dialog.h"
#include "zep/testing/golden_screen.h"

namespace {

// The golden picture of that name beside the tests.
std::string Golden(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png")).string();
}

using namespace zep::testing;

constexpr int IDD_CONTROLS = 200;
constexpr int kEdit = 30, kList = 40, kTrackbar = 50, kTime = 60, kProgress = 70, kScrollBar = 80, kCheck = 20;
// Paints the dialog and its controls at once, so that the screen shows every change made so far.
constexpr UINT kPaintNow = WM_APP + 10;

// What the dialog's procedure was told, read by the script's thread.
struct Told {
    std::atomic<int> itemChanged{0};
    std::atomic<int> activated{0};
    std::atomic<int> trackbarMoves{0};
    std::atomic<int> timeChanges{0};
    std::atomic<int> scrollRequests{0};
};

void PaintAll(HWND hwnd) {
    UpdateWindow(hwnd);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) PaintAll(child);
}

void Fill(HWND dialog) {
    HWND list = GetDlgItem(dialog, kList);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 3);
    for (int id : {1, 2, 3}) ImageList_AddIcon(images, LoadIconW(nullptr, MAKEINTRESOURCEW(id)));
    ListView_SetImageList(list, images, LVSIL_SMALL);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    RECT r;
    GetClientRect(list, &r);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = r.right - 30;
    column.pszText = const_cast<LPWSTR>(u"Object");
    ListView_InsertColumn(list, 0, &column);
    column.cx = 30;
    column.pszText = const_cast<LPWSTR>(u"Kind");
    ListView_InsertColumn(list, 1, &column);
    const char16_t* rows[] = {u"My Documents", u"readme.txt", u"virus.exe", u"setup.cab"};
    const int images3[] = {0, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        item.iImage = images3[i];
        item.lParam = i + 1;
        item.pszText = const_cast<LPWSTR>(rows[i]);
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, i, 1, const_cast<LPWSTR>(i == 0 ? u"D" : u"F"));
    }
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(GetDlgItem(dialog, kTrackbar), TBM_SETRANGE, TRUE, MAKELPARAM(0, 4));
    SendMessageW(GetDlgItem(dialog, kTrackbar), TBM_SETPAGESIZE, 0, 2);
    SYSTEMTIME at{2026, 12, 0, 6, 7, 30, 0, 0};
    SendMessageW(GetDlgItem(dialog, kTime), DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"HH:mm"));
    SendMessageW(GetDlgItem(dialog, kTime), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
    SendMessageW(GetDlgItem(dialog, kProgress), PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SCROLLINFO bar{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9, 2, 0, 0};
    SetScrollInfo(GetDlgItem(dialog, kScrollBar), SB_CTL, &bar, TRUE);
    SendMessageW(GetDlgItem(dialog, kEdit), EM_LIMITTEXT, 3, 0);
}

class DialogControlsTest : public ::testing::TestWithParam<const char*> {
protected:
    bool Smartphone() const { return std::string(GetParam()).rfind("smartphone", 0) == 0; }
    ProfileDevice device_{GetParam()};
};

// The screen point of a list row's middle.
POINT RowPoint(HWND dialog, int row) {
    HWND list = GetDlgItem(dialog, kList);
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    RECT outer{}, inner{};
    GetWindowRect(dialog, &outer);
    GetWindowRect(list, &inner);
    return POINT{outer.left + inner.left + 20, outer.top + inner.top + (bounds.top + bounds.bottom) / 2};
}

// A point inside a control of the dialog, dx and dy from its top left.
POINT InControl(HWND dialog, int id, int dx, int dy) {
    RECT outer{}, inner{};
    GetWindowRect(dialog, &outer);
    GetWindowRect(GetDlgItem(dialog, id), &inner);
    return POINT{outer.left + inner.left + (dx >= 0 ? dx : inner.right - inner.left + dx),
                 outer.top + inner.top + (dy >= 0 ? dy : inner.bottom - inner.top + dy)};
}

void TapAt(POINT p) { ASSERT_TRUE(zep::TapScreen(p.x, p.y)); }

int Selected(HWND dialog) {
    return static_cast<int>(SendMessageW(GetDlgItem(dialog, kList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}
int Position(HWND dialog) { return static_cast<int>(SendMessageW(GetDlgItem(dialog, kTrackbar), TBM_GETPOS, 0, 0)); }
SYSTEMTIME Time(HWND dialog) {
    SYSTEMTIME t{};
    SendMessageW(GetDlgItem(dialog, kTime), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
    return t;
}

TEST_P(DialogControlsTest, EveryControlWorksByTapsAndKeys) {
    Told told;
    TestDialog t;
    t.extra = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG: Fill(hwnd); return FALSE;
        case kPaintNow: PaintAll(hwnd); return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == LVN_ITEMCHANGED) ++told.itemChanged;
            if (header->code == LVN_ITEMACTIVATE) ++told.activated;
            if (header->code == DTN_DATETIMECHANGE) ++told.timeChanges;
            return FALSE;
        }
        case WM_HSCROLL: {
            HWND from = reinterpret_cast<HWND>(lParam);
            if (from == GetDlgItem(hwnd, kTrackbar)) {
                // The bar below shows the trackbar's position in quarters.
                ++told.trackbarMoves;
                int position = static_cast<int>(SendMessageW(from, TBM_GETPOS, 0, 0));
                SendMessageW(GetDlgItem(hwnd, kProgress), PBM_SETPOS, static_cast<WPARAM>(position * 25), 0);
            } else if (from == GetDlgItem(hwnd, kScrollBar) && LOWORD(wParam) != SB_ENDSCROLL) {
                ++told.scrollRequests;
                SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
                GetScrollInfo(from, SB_CTL, &info);
                SetScrollPos(from, SB_CTL, zep::ScrollBarTarget(info, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam))), TRUE);
            }
            return TRUE;
        }
        default: return FALSE;
        }
    };
    INT_PTR result = 0;
    WhileRunning(
        [&] {
            result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_CONTROLS), nullptr, &RecordingDialogProc,
                                     reinterpret_cast<LPARAM>(&t));
        },
        [&] {
            ASSERT_TRUE(Shown(t));
            HWND dialog = t.hwnd;
            // The list: a tap selects a row, a key the next one.
            TapAt(RowPoint(dialog, 1));
            ASSERT_TRUE(Eventually([&] { return Selected(dialog) == 1; }));
            EXPECT_EQ(t.Focus(), t.Item(kList));
            Press(VK_DOWN);
            ASSERT_TRUE(Eventually([&] { return Selected(dialog) == 2; }));
            EXPECT_GE(told.itemChanged.load(), 2);
            // The trackbar: a tap right of the thumb moves it a page, a key one more.
            TapAt(InControl(dialog, kTrackbar, -3, 5));
            ASSERT_TRUE(Eventually([&] { return Position(dialog) == 2; }));
            EXPECT_EQ(t.Focus(), t.Item(kTrackbar));
            Press(VK_RIGHT);
            ASSERT_TRUE(Eventually([&] { return Position(dialog) == 3; }));
            EXPECT_EQ(SendMessageW(t.Item(kProgress), PBM_GETPOS, 0, 0), 75);
            if (Smartphone()) {
                // Up and down leave a horizontal trackbar for the next control.
                Press(VK_DOWN);
                ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(kTime); }));
                EXPECT_EQ(Position(dialog), 3);
            } else {
                Press(VK_DOWN);
                ASSERT_TRUE(Eventually([&] { return Position(dialog) == 4; }));
                TapAt(InControl(dialog, kTime, 5, 5));
                ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(kTime); }));
            }
            // The time picker: digits type the hour, the up button changes the minutes.
            Press('9');
            ASSERT_TRUE(Eventually([&] { return Time(dialog).wHour == 9; }));
            TapAt(InControl(dialog, kTime, -4, 3));
            ASSERT_TRUE(Eventually([&] { return Time(dialog).wMinute == 31; }));
            EXPECT_EQ(told.timeChanges.load(), 2);
            // The scroll bar: its right arrow asks the dialog to scroll a line.
            TapAt(InControl(dialog, kScrollBar, -3, 3));
            ASSERT_TRUE(Eventually([&] { return GetScrollPos(t.Item(kScrollBar), SB_CTL) == 1; }));
            EXPECT_GE(told.scrollRequests.load(), 1);
            // The edit box takes digits only, three at most.
            Tap(dialog, kEdit);
            ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(kEdit); }));
            for (UINT vk : {'4', '2', '7', '5'}) Press(vk);
            ASSERT_TRUE(Eventually([&] {
                WCHAR text[8] = {};
                GetWindowTextW(t.Item(kEdit), text, 8);
                return std::u16string(text) == u"427";
            }));
            // The check box.
            Tap(dialog, kCheck);
            ASSERT_TRUE(Eventually([&] { return SendMessageW(t.Item(kCheck), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
            // A tap back on the list: the row stays selected and the list has the focus again.
            TapAt(RowPoint(dialog, 2));
            ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(kList); }));
            SendMessageW(dialog, kPaintNow, 0, 0);
            ExpectScreenMatchesGolden(Golden(std::string("dialog-controls-") + GetParam()));
            if (Smartphone()) {
                // Down moves through the rows, and past the last one to the next control.
                Press(VK_DOWN);
                ASSERT_TRUE(Eventually([&] { return Selected(dialog) == 3; }));
                Press(VK_DOWN);
                ASSERT_TRUE(Eventually([&] { return t.Focus() == t.Item(kTrackbar); }));
                EXPECT_EQ(Selected(dialog), 3);
            }
            // The action key in the list is the dialog's default button.
            Press(VK_RETURN);
        });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(told.activated.load(), 0);
    EXPECT_TRUE(t.Saw({IDOK, BN_CLICKED}));
}

INSTANTIATE_TEST_SUITE_P(Platforms, DialogControlsTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('-'));
                         });

}  // namespace
