// Golden screenshots of the common controls on each platform type (a Pocket PC and a Smartphone
// screen): a list view with icons, headed columns, a selection and a scroll bar; a trackbar, a
// time picker and a progress bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control_test_parent.h"
#include "zep/commctrl.h"
#include "zep/display.h"
#include "zep/testing/golden_screen.h"
#include "zep/testing/temp_device.h"

namespace {

// The golden picture of that name beside the tests.
std::string Golden(const std::string& name) {
    // The path is built from __FILE__, so the pictures are looked up beside this source file and
    // not beside the test binary.
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png")).string();
}

using zep::testing::Pump;

// The parameter is the name of a display profile. It sets the screen the controls are drawn on and
// is also part of each picture's file name, so every test has one golden picture per profile.
class ControlScreensTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The profile is written before the metrics are read, because the parent and the control
        // rectangles are sized from them.
        ASSERT_TRUE(zep::WriteDisplayProfile(device_.Root(), GetParam()));
        width_ = GetSystemMetrics(SM_CXSCREEN);
        height_ = GetSystemMetrics(SM_CYSCREEN);
        parent_ = zep::testing::MakeNoticeParent(width_, height_);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(parent_);
        // Takes the messages still queued after the destruction, so that the next test on this
        // thread does not start with them.
        Pump();
    }
    // For example, "list-view" on "smartphone-176x220" gives "list-view-smartphone-176x220".
    std::string Name(const std::string& what) const {
        std::string profile = GetParam();
        return what + "-" + profile;
    }
    zep::testing::TempDevice device_;
    HWND parent_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

TEST_P(ControlScreensTest, AListViewWithIconsAndColumns) {
    HWND list = zep::testing::MakeControl(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_VSCROLL,
                                          parent_, 1057, {0, 0, width_, height_});
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 3);
    // Icons are added in order, so ids 1, 2 and 3 become image indexes 0, 1 and 2, which iImage
    // refers to below.
    for (int id : {1, 2, 3}) ImageList_AddIcon(images, LoadIconW(nullptr, MAKEINTRESOURCEW(id)));
    ListView_SetImageList(list, images, LVSIL_SMALL);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The two columns together are 20 pixels narrower than the screen, which leaves room for the
    // scroll bar: 180 + 40 of 240, or 116 + 40 of 176.
    column.cx = width_ - 60;
    column.pszText = const_cast<LPWSTR>(u"Filename");
    ListView_InsertColumn(list, 0, &column);
    column.cx = 40;
    column.pszText = const_cast<LPWSTR>(u"Attr");
    ListView_InsertColumn(list, 1, &column);
    const char16_t* names[] = {u"..", u"My Documents", u"Program Files", u"Windows", u"autorun.inf", u"readme.txt",
                               u"setup.cab", u"virus.exe"};
    for (int i = 0; i < 40; ++i) {
        std::u16string name = names[i % 8];
        // From the ninth row on a letter is added, so no two rows have the same text: row 8 is "..
        // i". Name and letter would repeat together only after 104 rows.
        if (i >= 8) name += u" " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        // The first four names of each eight get image 0, the last one image 2 and the three
        // between image 1. Row 15 has remainder 7 and so gets image 2.
        item.iImage = i % 8 < 4 ? 0 : (i % 8 == 7 ? 2 : 1);
        item.pszText = name.data();
        item.lParam = i;
        ListView_InsertItem(list, &item);
        // Column 1 is a subitem, so its text can be set only once the row has been inserted.
        ListView_SetItemText(list, i, 1, const_cast<LPWSTR>(i % 8 < 4 ? u"D" : u"F"));
    }
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(list);
    // The paints have to be handled before the screen is compared, or the picture would lack the
    // latest changes.
    Pump();
    zep::testing::ExpectScreenMatchesGolden(Golden(Name("list-view")));
}

TEST_P(ControlScreensTest, ATrackbarATimePickerAndAProgressBar) {
    const int w = width_;
    HWND across = zep::testing::MakeControl(TRACKBAR_CLASSW, TBS_AUTOTICKS, parent_, 1, {4, 4, w - 4, 34});
    SendMessageW(across, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(across, TBM_SETPOS, TRUE, 3);
    HWND upright = zep::testing::MakeControl(TRACKBAR_CLASSW, TBS_VERT | TBS_AUTOTICKS, parent_, 2, {4, 40, 34, 140});
    SendMessageW(upright, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    SendMessageW(upright, TBM_SETPOS, TRUE, 1);
    HWND time = zep::testing::MakeControl(DATETIMEPICK_CLASSW, DTS_TIMEFORMAT | DTS_UPDOWN, parent_, 1096,
                                          {44, 44, 44 + 100, 66});
    SendMessageW(time, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"h:mm tt"));
    // The third value is the day of the week, with 0 for Sunday, and the day of the month follows
    // it. The time format above leaves out the seconds.
    SYSTEMTIME at{2026, 12, 0, 6, 19, 7, 30, 0};  // 6 December 2026, 19:07:30
    SendMessageW(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
    HWND date = zep::testing::MakeControl(DATETIMEPICK_CLASSW, DTS_SHORTDATEFORMAT, parent_, 1097, {44, 72, 44 + 100, 94});
    SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&at));
    HWND blocks = zep::testing::MakeControl(PROGRESS_CLASSW, 0, parent_, 1053, {44, 104, w - 5, 118});
    // The position goes in wParam. No range is set, so the default of 0 to 100 holds and the bar
    // is three quarters full.
    SendMessageW(blocks, PBM_SETPOS, 75, 0);
    HWND smooth = zep::testing::MakeControl(PROGRESS_CLASSW, PBS_SMOOTH, parent_, 1054, {44, 124, w - 5, 138});
    SendMessageW(smooth, PBM_SETPOS, 40, 0);
    SetFocus(time);
    Pump();
    zep::testing::ExpectScreenMatchesGolden(Golden(Name("bars-and-picker")));
}

INSTANTIATE_TEST_SUITE_P(Platforms, ControlScreensTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"),
                         [](const auto& info) {
                             // Test names may not contain a hyphen, so only the part before it is
                             // used: "pocketpc-240x320" becomes "pocketpc". Two profiles with the
                             // same first part would clash.
                             std::string name = info.param;
                             return name.substr(0, name.find('-'));
                         });

}  // namespace
