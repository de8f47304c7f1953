// The list view in report view, driven by its messages and by keys and taps on the device:
// columns, items and sub-items, item data, selection and focus with their notifications, sorting,
// owner-drawn rows, images setting the rows' height, and scrolling of long lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_test_parent.h"
#include "zep/commctrl.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::testing::CNotices;
using zep::testing::Pump;

std::u16string Text(HWND list, int item, int subItem) {
    WCHAR buffer[64] = {};
    ListView_GetItemText(list, item, subItem, buffer, 64);
    return buffer;
}

int AddRow(HWND list, int index, const std::u16string& first, const std::u16string& second, LPARAM data, int image = 0) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(first.c_str());
    item.lParam = data;
    item.iImage = image;
    int at = ListView_InsertItem(list, &item);
    ListView_SetItemText(list, at, 1, const_cast<LPWSTR>(second.c_str()));
    return at;
}

void AddColumn(HWND list, int index, const char16_t* heading, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<LPWSTR>(heading);
    ListView_InsertColumn(list, index, &column);
}

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = zep::testing::MakeNoticeParent(240, 300);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(parent_);
        Pump();
    }
    HWND MakeList(DWORD style, RECT r = {0, 0, 240, 300}) {
        HWND list = zep::testing::MakeControl(WC_LISTVIEWW, style, parent_, 1057, r);
        EXPECT_NE(list, nullptr);
        return list;
    }
    // A list of n rows "row 0" ... with item data 100 + i and two columns.
    HWND MakeFilledList(DWORD style, int n) {
        HWND list = MakeList(style);
        AddColumn(list, 0, u"Name", 160);
        AddColumn(list, 1, u"Kind", 60);
        for (int i = 0; i < n; ++i) AddRow(list, i, u"row " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), u"x", 100 + i);
        CNotices::Instance().seen.clear();
        return list;
    }
    // The centre of a row on the screen (the parent sits at the screen's top left).
    POINT RowCentre(HWND list, int index) {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        EXPECT_TRUE(ListView_GetItemRect(list, index, &r, LVIR_BOUNDS));
        RECT placed;
        GetWindowRect(list, &placed);
        return POINT{placed.left + 40, placed.top + (r.top + r.bottom) / 2};
    }
    void Tap(POINT p) {
        ASSERT_TRUE(zep::TapScreen(p.x, p.y));
        Pump();
    }
    void Key(UINT vk) {
        ASSERT_TRUE(zep::PressKey(vk));
        Pump();
    }
    zep::testing::TempDevice device_;
    HWND parent_ = nullptr;
};

TEST_F(ListViewTest, ColumnsItemsAndSubItemsAreKeptAndToldToTheParent) {
    // The class exists without InitCommonControls, as for a dialog's template.
    HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL);
    AddColumn(list, 0, u"File", 150);
    AddColumn(list, 1, u"Verdict:", 0);
    AddColumn(list, 1, u"Between", 30);  // inserted before "Verdict:"
    LVCOLUMNW column{};
    WCHAR heading[16];
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = heading;
    column.cchTextMax = 16;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 2, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::u16string(heading), u"Verdict:");
    EXPECT_EQ(column.cx, 0);
    EXPECT_EQ(ListView_GetColumnWidth(list, 1), 30);
    // The width is taken as a signed 16-bit value.
    EXPECT_TRUE(ListView_SetColumnWidth(list, 0, 238));
    EXPECT_EQ(ListView_GetColumnWidth(list, 0), 238);
    EXPECT_FALSE(ListView_SetColumnWidth(list, 5, 10));

    EXPECT_EQ(AddRow(list, 0, u"\\Temp\\a.exe", u"EICAR", 7), 0);
    EXPECT_EQ(AddRow(list, 5, u"\\Temp\\b.exe", u"Other", 8), 1);  // past the end: appended
    EXPECT_EQ(AddRow(list, 0, u"\\first", u"", 9), 0);
    EXPECT_EQ(ListView_GetItemCount(list), 3);
    EXPECT_EQ(CNotices::Instance().CountOf(LVN_INSERTITEM), 3);
    EXPECT_EQ(Text(list, 1, 0), u"\\Temp\\a.exe");
    EXPECT_EQ(Text(list, 1, 1), u"EICAR");
    EXPECT_EQ(Text(list, 1, 2), u"");  // a sub-item never set
    EXPECT_EQ(Text(list, 7, 0), u"");

    // A short buffer gets a cut, terminated text.
    WCHAR small[5];
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = 2;
    item.pszText = small;
    item.cchTextMax = 5;
    ASSERT_TRUE(ListView_GetItem(list, &item));
    EXPECT_EQ(std::u16string(small), u"\\Tem");
    EXPECT_EQ(item.lParam, 8);
    item.mask = LVIF_PARAM;
    item.lParam = 80;
    ASSERT_TRUE(ListView_SetItem(list, &item));
    item.lParam = 0;
    ListView_GetItem(list, &item);
    EXPECT_EQ(item.lParam, 80);
    item.iItem = 3;
    EXPECT_FALSE(ListView_GetItem(list, &item));

    ASSERT_TRUE(ListView_DeleteItem(list, 0));
    EXPECT_EQ(Text(list, 0, 0), u"\\Temp\\a.exe");
    const auto* deleted = CNotices::Instance().Last(LVN_DELETEITEM);
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(deleted->param, 9);
    EXPECT_FALSE(ListView_DeleteItem(list, 2));

    // Deleting all tells each item unless the parent declines the single notices.
    CNotices::Instance().seen.clear();
    ListView_DeleteAllItems(list);
    EXPECT_EQ(ListView_GetItemCount(list), 0);
    EXPECT_EQ(CNotices::Instance().CountOf(LVN_DELETEALLITEMS), 1);
    EXPECT_EQ(CNotices::Instance().CountOf(LVN_DELETEITEM), 2);
    AddRow(list, 0, u"a", u"", 1);
    AddRow(list, 1, u"b", u"", 2);
    CNotices::Instance().seen.clear();
    CNotices::Instance().answer = [](const NMHDR* h, LRESULT* r) {
        *r = h->code == LVN_DELETEALLITEMS;
        return true;
    };
    ListView_DeleteAllItems(list);
    EXPECT_EQ(CNotices::Instance().CountOf(LVN_DELETEITEM), 0);
}

TEST_F(ListViewTest, SingleSelectionFocusAndTheSelectionMark) {
    HWND list = MakeFilledList(LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 5);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);
    EXPECT_EQ(ListView_GetSelectionMark(list), -1);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
    // One selection at a time; the focus stays where it was put.
    EXPECT_EQ(ListView_GetSelectedCount(list), 1u);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 3);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 0);
    EXPECT_EQ(ListView_GetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED), LVIS_FOCUSED);
    EXPECT_EQ(ListView_GetNextItem(list, 3, LVNI_SELECTED), -1);
    EXPECT_EQ(ListView_GetNextItem(list, 3, LVNI_ALL), 4);
    EXPECT_EQ(ListView_GetNextItem(list, 3, LVNI_ABOVE), 2);

    // The changes came as ITEMCHANGING / ITEMCHANGED pairs with the old and new states.
    const auto* changed = CNotices::Instance().Last(LVN_ITEMCHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->item, 3);
    EXPECT_EQ(changed->newState, LVIS_SELECTED);
    EXPECT_EQ(changed->oldState, 0u);
    EXPECT_EQ(changed->param, 103);
    EXPECT_EQ(CNotices::Instance().CountOf(LVN_ITEMCHANGING), CNotices::Instance().CountOf(LVN_ITEMCHANGED));

    // A parent that refuses the change keeps the state.
    CNotices::Instance().answer = [](const NMHDR* h, LRESULT* r) {
        *r = h->code == LVN_ITEMCHANGING;
        return true;
    };
    ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 3);
    CNotices::Instance().answer = nullptr;

    // The mark follows the rows it points at.
    ListView_SetSelectionMark(list, 3);
    AddRow(list, 0, u"new", u"", 1);
    EXPECT_EQ(ListView_GetSelectionMark(list), 4);
    ListView_DeleteItem(list, 4);
    EXPECT_EQ(ListView_GetSelectionMark(list), -1);
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(ListView_GetSelectedCount(list), 0u);
}

// Item numbers from messages outside the list answer nothing and change nothing; a
// 64-bit WPARAM's bits above its int are no part of the item number.
TEST_F(ListViewTest, IndexesOutsideTheListAnswerNothing) {
    HWND list = MakeFilledList(LVS_REPORT, 3);
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    const WPARAM outside[] = {static_cast<WPARAM>(-1), 3, 1000, WPARAM{1} << 32, (WPARAM{1} << 40) + 2};
    for (WPARAM index : outside) {
        SCOPED_TRACE(index);
        // As every item message, the item is the WPARAM's int.
        const LRESULT state = static_cast<int>(index) == 0 ? LVIS_SELECTED : 0;
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, index, LVIS_SELECTED | LVIS_FOCUSED), state);
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        if (static_cast<int>(index) >= 3 || static_cast<int>(index) < 0) {
            EXPECT_FALSE(SendMessageW(list, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r)));
            EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, index, 0));
        }
    }
    EXPECT_EQ(ListView_GetItemCount(list), 3);
    EXPECT_EQ(ListView_GetItemState(list, 0, LVIS_SELECTED), LVIS_SELECTED);
}

int CompareNumberThenText(LPARAM a, LPARAM b, LPARAM list) {
    // As the number lists compare: the first column, then the second, by code unit.
    HWND hwnd = reinterpret_cast<HWND>(list);
    auto find = [&](LPARAM data) {
        LVFINDINFOW info{};
        info.flags = LVFI_PARAM;
        info.lParam = data;
        return ListView_FindItem(hwnd, -1, &info);
    };
    int ia = find(a), ib = find(b);
    std::u16string fa = Text(hwnd, ia, 0), fb = Text(hwnd, ib, 0);
    if (fa != fb) return fa < fb ? -1 : 1;
    std::u16string sa = Text(hwnd, ia, 1), sb = Text(hwnd, ib, 1);
    return sa == sb ? 0 : sa < sb ? -1 : 1;
}

TEST_F(ListViewTest, SortingOrdersByTheCallbackAndKeepsStatesWithTheirItems) {
    HWND list = MakeList(LVS_REPORT | LVS_SINGLESEL);
    AddColumn(list, 0, u"List records", 100);
    AddColumn(list, 1, u"Words entry", 100);
    struct Row {
        const char16_t* number;
        const char16_t* text;
    };
    const Row rows[] = {{u"555", u"b"}, {u"", u"spam"}, {u"555", u"a"}, {u"Abc", u""}, {u"abc", u""}, {u"123", u"z"}};
    for (int i = 0; i < 6; ++i) AddRow(list, i, rows[i].number, rows[i].text, i + 1);
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);  // "555" "a"
    ASSERT_TRUE(ListView_SortItems(list, &CompareNumberThenText, reinterpret_cast<LPARAM>(list)));
    std::vector<std::u16string> order;
    for (int i = 0; i < 6; ++i) order.push_back(Text(list, i, 0) + u"/" + Text(list, i, 1));
    const std::vector<std::u16string> expected = {u"/spam", u"123/z", u"555/a", u"555/b", u"Abc/", u"abc/"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 2);
    EXPECT_FALSE(ListView_SortItems(list, nullptr, 0));
    // By index: the rows reversed, whatever their item data (as the reports turn theirs).
    ASSERT_TRUE(ListView_SortItemsEx(list, [](LPARAM a, LPARAM b, LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }, 0));
    EXPECT_EQ(Text(list, 0, 0), u"abc");
    EXPECT_EQ(Text(list, 5, 1), u"spam");
    ASSERT_TRUE(ListView_SortItems(list, &CompareNumberThenText, reinterpret_cast<LPARAM>(list)));
    LVFINDINFOW byText{};
    byText.flags = LVFI_STRING;
    byText.psz = u"ABC";
    EXPECT_EQ(ListView_FindItem(list, -1, &byText), 4);  // without case, as the device compares
    EXPECT_EQ(ListView_FindItem(list, 4, &byText), 5);
    byText.flags = LVFI_PARTIAL | LVFI_WRAP;
    byText.psz = u"12";
    EXPECT_EQ(ListView_FindItem(list, 3, &byText), 1);
}

TEST_F(ListViewTest, KeysMoveTheSelectionScrollTheListAndActivate) {
    HWND list = MakeFilledList(LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, 40);
    SetFocus(list);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const int page = ListView_GetCountPerPage(list);
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 40);
    Key(VK_UP);  // at the top the selection stays
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
    for (int i = 0; i < page; ++i) Key(VK_DOWN);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED | LVNI_FOCUSED), page);
    EXPECT_EQ(ListView_GetSelectedCount(list), 1u);
    EXPECT_EQ(ListView_GetSelectionMark(list), page);
    // The focused row came into view at the bottom.
    EXPECT_EQ(ListView_GetTopIndex(list), 1);
    const auto* key = CNotices::Instance().Last(LVN_KEYDOWN);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key, VK_DOWN);

    CNotices::Instance().seen.clear();
    Key(VK_RETURN);
    EXPECT_EQ(CNotices::Instance().Codes(), (std::vector<UINT>{LVN_KEYDOWN, NM_RETURN, LVN_ITEMACTIVATE}));
    EXPECT_EQ(CNotices::Instance().Last(LVN_ITEMACTIVATE)->item, page);

    Key(VK_END);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 39);
    EXPECT_EQ(ListView_GetTopIndex(list), 40 - page);
    Key(VK_DOWN);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 39);
    Key(VK_HOME);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
}

TEST_F(ListViewTest, TapsSelectAndActivateByOneTapOrTwo) {
    struct Case {
        DWORD exStyle;
        int tapsToActivate;
    };
    for (const Case& c : {Case{LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE, 1}, Case{LVS_EX_FULLROWSELECT, 2}}) {
        SCOPED_TRACE(c.tapsToActivate);
        HWND list = MakeFilledList(LVS_REPORT | LVS_SINGLESEL, 5);
        ListView_SetExtendedListViewStyle(list, LVS_EX_NOHSCROLL);
        // The masked form changes only the bits of its mask.
        ListView_SetExtendedListViewStyleEx(list, LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE, c.exStyle);
        EXPECT_EQ(ListView_GetExtendedListViewStyle(list), c.exStyle | LVS_EX_NOHSCROLL);
        Tap(RowCentre(list, 2));
        EXPECT_EQ(GetFocus(), list);
        EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED | LVNI_FOCUSED), 2);
        EXPECT_EQ(ListView_GetSelectionMark(list), 2);
        EXPECT_EQ(CNotices::Instance().CountOf(NM_CLICK), 1);
        EXPECT_EQ(CNotices::Instance().CountOf(LVN_ITEMACTIVATE), c.tapsToActivate == 1 ? 1 : 0);
        Tap(RowCentre(list, 2));
        EXPECT_EQ(CNotices::Instance().CountOf(LVN_ITEMACTIVATE), c.tapsToActivate == 1 ? 2 : 1);
        EXPECT_EQ(CNotices::Instance().CountOf(NM_DBLCLK), c.tapsToActivate == 1 ? 0 : 1);
        EXPECT_EQ(CNotices::Instance().Last(LVN_ITEMACTIVATE)->item, 2);
        // Taps on two different rows are no double tap.
        Tap(RowCentre(list, 3));
        Tap(RowCentre(list, 4));
        EXPECT_EQ(CNotices::Instance().CountOf(LVN_ITEMACTIVATE), c.tapsToActivate == 1 ? 4 : 1);
        // A tap below the rows leaves nothing selected.
        Tap(POINT{40, 290});
        EXPECT_EQ(ListView_GetSelectedCount(list), 0u);
        // A tap on a heading is told as a column click.
        Tap(POINT{200, 4});
        ASSERT_NE(CNotices::Instance().Last(LVN_COLUMNCLICK), nullptr);
        EXPECT_EQ(CNotices::Instance().Last(LVN_COLUMNCLICK)->item, 1);
        DestroyWindow(list);
    }
}

TEST_F(ListViewTest, AParentMayDestroyTheListFromANotification) {
    // A screen that closes when an item is tapped or activated, while the list still handles the
    // tap or the key that told it so.
    for (UINT closingCode : {NM_CLICK, LVN_ITEMACTIVATE, LVN_KEYDOWN}) {
        SCOPED_TRACE(closingCode);
        HWND list = MakeFilledList(LVS_REPORT | LVS_SINGLESEL, 5);
        ListView_SetExtendedListViewStyle(list, LVS_EX_ONECLICKACTIVATE);
        SetFocus(list);
        CNotices::Instance().answer = [closingCode](const NMHDR* h, LRESULT*) {
            if (h->code == closingCode) DestroyWindow(h->hwndFrom);
            return false;
        };
        if (closingCode == LVN_KEYDOWN) {
            ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            Key(VK_DOWN);
        } else {
            Tap(RowCentre(list, 1));
        }
        EXPECT_FALSE(IsWindow(list));
        CNotices::Instance().answer = nullptr;
    }
}

TEST_F(ListViewTest, TheScrollBarScrollsByLinePageAndThumb) {
    HWND list = MakeFilledList(LVS_REPORT | LVS_SINGLESEL | WS_VSCROLL, 60);
    const int page = ListView_GetCountPerPage(list);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int x = 240 - bar / 2;
    Tap(POINT{x, 300 - 3});  // the down arrow
    EXPECT_EQ(ListView_GetTopIndex(list), 1);
    Tap(POINT{x, 3});  // the up arrow
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
    Tap(POINT{x, 250});  // the track below the thumb
    EXPECT_EQ(ListView_GetTopIndex(list), page);
    // The thumb dragged from the top of the track to the bottom shows the last page.
    ListView_EnsureVisible(list, 0, FALSE);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
    ASSERT_TRUE(zep::StylusDown(x, bar + 2));  // the thumb's top at the top of the track
    Pump();
    ASSERT_TRUE(zep::StylusMove(x, 299));
    Pump();
    ASSERT_TRUE(zep::StylusUp(x, 299));
    Pump();
    EXPECT_EQ(ListView_GetTopIndex(list), 60 - page);
    // Taps on the bar select nothing.
    EXPECT_EQ(ListView_GetSelectedCount(list), 0u);
    ListView_EnsureVisible(list, 10, FALSE);
    EXPECT_EQ(ListView_GetTopIndex(list), 10);
    ListView_EnsureVisible(list, 59, FALSE);
    EXPECT_EQ(ListView_GetTopIndex(list), 60 - page);
    // Deleting rows pulls the list back so that the last page stays full.
    for (int i = 0; i < 30; ++i) ListView_DeleteItem(list, 0);
    EXPECT_EQ(ListView_GetTopIndex(list), 30 - page);
}

TEST_F(ListViewTest, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent) {
    CNotices::Instance().measuredHeight = 30;
    HWND list = MakeFilledList(LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS, 20);
    CNotices::Instance().measuredHeight = 30;
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    CNotices::Instance().seen.clear();
    UpdateWindow(list);
    std::vector<int> drawn;
    for (const auto& n : CNotices::Instance().seen)
        if (n.message == WM_DRAWITEM) drawn.push_back(n.item);
    // The rows on the page, each once, 30 pixels high below the header.
    const int page = ListView_GetCountPerPage(list);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 0);
    EXPECT_GE(static_cast<int>(drawn.size()), page);
    EXPECT_LE(static_cast<int>(drawn.size()), page + 1);
    for (const auto& n : CNotices::Instance().seen) {
        if (n.message != WM_DRAWITEM) continue;
        EXPECT_EQ(n.drawRect.bottom - n.drawRect.top, 30);
        EXPECT_EQ(n.drawRect.right, 220);  // the columns' width
        EXPECT_EQ(n.param, 100 + n.item);
        EXPECT_EQ((n.drawState & ODS_SELECTED) != 0, n.item == 1) << n.item;
    }
    RECT second{LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(list, 1, &second, LVIR_BOUNDS);
    RECT first{LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(list, 0, &first, LVIR_BOUNDS);
    EXPECT_EQ(second.top - first.top, 30);
}

TEST_F(ListViewTest, TheSmallImageListSetsTheRowHeight) {
    HWND list = MakeFilledList(LVS_REPORT | LVS_NOCOLUMNHEADER, 3);
    RECT plain{LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(list, 0, &plain, LVIR_BOUNDS);
    EXPECT_LT(plain.bottom - plain.top, 24);
    for (int size : {24, 28, 16}) {
        HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 15, 15);
        HIMAGELIST previous = ListView_SetImageList(list, images, LVSIL_SMALL);
        if (previous) ImageList_Destroy(previous);
        EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), images);
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        ListView_GetItemRect(list, 0, &row, LVIR_BOUNDS);
        EXPECT_EQ(row.bottom - row.top, std::max<LONG>(size, plain.bottom - plain.top)) << size;
        RECT icon{LVIR_ICON, 0, 0, 0};
        ListView_GetItemRect(list, 0, &icon, LVIR_ICON);
        EXPECT_EQ(icon.right - icon.left, size);
    }
}

TEST_F(ListViewTest, CallbackTextsAreAskedOfTheParent) {
    HWND list = MakeList(LVS_REPORT);
    AddColumn(list, 0, u"Name", 100);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.lParam = 42;
    ListView_InsertItem(list, &item);
    CNotices::Instance().answer = [](const NMHDR* h, LRESULT*) {
        if (h->code == LVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(h));
            const std::u16string text = u"asked " + std::u16string(1, static_cast<char16_t>(u'0' + info->item.lParam % 10));
            std::copy(text.begin(), text.end(), info->item.pszText);
            info->item.pszText[text.size()] = 0;
        }
        return false;
    };
    EXPECT_EQ(Text(list, 0, 0), u"asked 2");
    EXPECT_EQ(CNotices::Instance().CountOf(LVN_GETDISPINFOW), 1);
}

TEST_F(ListViewTest, AutoSizedColumnsFitTheirTexts) {
    HWND list = MakeList(LVS_REPORT);
    AddColumn(list, 0, u"Filename", 20);
    AddColumn(list, 1, u"Attr", 20);
    AddRow(list, 0, u"a much longer file name.txt", u"F", 1);
    AddRow(list, 1, u"short", u"D", 2);
    ASSERT_TRUE(ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE));
    int fitted = ListView_GetColumnWidth(list, 0);
    EXPECT_GT(fitted, 100);
    ASSERT_TRUE(ListView_SetColumnWidth(list, 1, LVSCW_AUTOSIZE_USEHEADER));
    // The last column with the heading's size fills the rest of the list.
    EXPECT_EQ(ListView_GetColumnWidth(list, 1), 240 - fitted);
}

}  // namespace
