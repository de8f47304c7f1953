// The list view ("SysListView32") in report view: columns, items with sub-items, images and item
// data, selection and focus, sorting, owner-drawn rows, the window's vertical scroll bar for long
// lists, keys and taps, and the notifications the parent gets.
//
// Every view style lays the items out as report rows. Notifications are sent while the list is
// consistent; a parent that changes the list from inside one is served, so every index is looked
// at again after a notification.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commctrl_common.h"
#include "zep/timeapi.h"

namespace zep::ui {
namespace {

constexpr int kTextPad = 4;         // between a cell's edge and its text
constexpr int kImagePad = 2;        // before a row's image
constexpr DWORD kDoubleTapMs = 500; // a second tap on the same item within this is a double tap

// The two vectors run in parallel and have the same length, at least one: InsertItem makes slot 0
// and SetItem grows both together. A slot with its callback flag set holds an empty text.
struct Item {
    std::vector<std::u16string> texts;  // by sub-item
    std::vector<bool> textCallback;     // by sub-item: LPSTR_TEXTCALLBACKW
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
    int indent = 0;
};

// subItem names the text the column shows, so the order of columns need not be that of the
// sub-items.
struct Column {
    std::u16string text;
    int fmt = LVCFMT_LEFT;
    int width = 0;
    int subItem = 0;
};

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Copies into a caller's buffer of capacity characters, terminated; the characters copied.
int CopyOut(const std::u16string& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    // One place is kept for the terminator: ten characters into a buffer of five copy four and a
    // zero.
    int n = std::min(static_cast<int>(text.size()), capacity - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n) * sizeof(WCHAR));
    buffer[n] = 0;
    return n;
}

// Handle takes each message to a method that works on items_, whose order is the display order. An
// item is known by its index alone, so inserting and deleting shift mark_ along. State changes go
// through ChangeState, which tells the parent, and changes to the rows end in Relayout, which
// brings top_, the scroll bar and the picture back in line.
class CListView {
public:
    CListView(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}
    ~CListView() {
        if (!(Style() & LVS_SHAREIMAGELISTS)) {
            // The list owns the image lists it was given unless they are shared.
            if (normalImages_) ImageList_Destroy(normalImages_);
            // One image list may have been set for both sizes; it must be destroyed once.
            if (smallImages_ && smallImages_ != normalImages_) ImageList_Destroy(smallImages_);
        }
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    DWORD Style() const { return StyleOf(hwnd_); }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    // Rows draw the small images. The normal list is held for its messages and its release but
    // does not affect the layout.
    HIMAGELIST RowImages() const { return smallImages_ ? smallImages_ : nullptr; }

    // Geometry.
    int HeaderHeight() const;
    int RowHeight();
    RECT Client() const;
    int PerPage();
    RECT ContentRect();  // the rows' area: below the header
    int ColumnsWidth() const;
    RECT RowRect(int index);
    int RowAt(POINT p);
    void ClampTop();
    void EnsureVisible(int index, bool partialOk);
    void ScrollTo(int top);
    // The bar follows the rows: shown while they do not fit, its thumb at the top row.
    void UpdateBar();
    void OnScroll(WORD request, int trackPosition);

    // Items.
    int InsertItem(const LVITEMW& item);
    bool SetItem(const LVITEMW& item);
    bool GetItem(LVITEMW* item);
    std::u16string ItemText(int index, int subItem);
    int ItemImage(int index);
    bool DeleteItem(int index);
    bool DeleteAll();
    bool SetItemState(int index, UINT state, UINT mask);
    bool ChangeState(int index, UINT state, UINT mask);
    void SelectOnly(int index);
    int NextItem(int start, UINT flags) const;
    bool Sort(PFNLVCOMPARE compare, LPARAM sortParam, bool byIndex);
    int FindItem(int start, const LVFINDINFOW& find);
    bool GetItemRect(int index, RECT* rect);
    int HitTest(LVHITTESTINFO* info);
    void Invalidate() { InvalidateRect(hwnd_, nullptr, TRUE); }
    // After the rows, their height or the list's size changed.
    void Relayout() {
        ClampTop();
        UpdateBar();
        Invalidate();
    }

    // Columns.
    int InsertColumn(int index, const LVCOLUMNW& column);
    bool SetColumn(int index, const LVCOLUMNW& column);
    bool GetColumn(int index, LVCOLUMNW* column) const;
    bool SetColumnWidth(int index, int width);

    // Input.
    void OnKeyDown(UINT vk);
    void OnButtonDown(POINT p);
    void OnButtonUp(POINT p);
    void Activate(int index, POINT where);
    LRESULT NotifyItem(UINT code, int index, POINT where = {0, 0});

    void Paint();
    void PaintRow(HDC dc, int index, bool focused);
    void PaintHeader(HDC dc);

    HWND hwnd_;
    std::vector<Item> items_;
    std::vector<Column> columns_;
    HIMAGELIST normalImages_ = nullptr;
    HIMAGELIST smallImages_ = nullptr;
    HFONT font_ = nullptr;
    DWORD exStyle_ = 0;
    COLORREF background_ = CLR_DEFAULT;
    // Index of the first row shown. Scrolling is by whole rows, so this is also the scroll bar's
    // position.
    int top_ = 0;
    // The selection mark, -1 for none.
    int mark_ = -1;
    int measuredHeight_ = 0;  // the owner's answer to WM_MEASUREITEM, 0 until asked
    int pressed_ = -1;        // the item the stylus went down on
    // Together with lastTapTime_ this remembers the previous tap for the double-tap test; -1 when
    // no item may pair with the next one.
    int lastTapItem_ = -1;
    DWORD lastTapTime_ = 0;
    // Decided when the stylus goes down and acted on in OnButtonUp.
    bool doubleTap_ = false;
};

// Zero without a header, which makes the rows start at the top and turns off the header's painting
// and taps.
int CListView::HeaderHeight() const {
    if (Style() & LVS_NOCOLUMNHEADER) return 0;
    return FontLineHeight(font_) + 6;
}

// A row is as high as its text line plus 4 or its image, whichever is more: a 14 pixel line with a
// 16 pixel icon gives 18, with a 32 pixel icon 32. Owner-drawn rows ask the parent once and keep
// the answer until the font or an image list changes. Because this can send a message, it is not
// const.
int CListView::RowHeight() {
    int height = FontLineHeight(font_) + 4;
    int cx = 0, cy = 0;
    if (RowImages() && ImageList_GetIconSize(RowImages(), &cx, &cy)) height = std::max(height, cy);
    if (Style() & LVS_OWNERDRAWFIXED) {
        if (measuredHeight_ == 0) {
            // The owner may choose the rows' height; what it leaves stands.
            MEASUREITEMSTRUCT measure{ODT_LISTVIEW, static_cast<UINT>(GetDlgCtrlID(hwnd_)), 0, 0,
                                      static_cast<UINT>(height), 0};
            if (HWND parent = GetParent(hwnd_))
                SendMessageW(parent, WM_MEASUREITEM, measure.CtlID, reinterpret_cast<LPARAM>(&measure));
            // At least 1, since PerPage, RowAt and LVM_SCROLL divide by the row height.
            measuredHeight_ = std::max<int>(1, static_cast<int>(measure.itemHeight));
        }
        return measuredHeight_;
    }
    return height;
}

RECT CListView::Client() const {
    RECT r;
    GetClientRect(hwnd_, &r);
    return r;
}

// Counts whole rows: 200 pixels of client area less a 20 pixel header hold ten rows of 18, while
// 190 pixels hold nine. A list lower than its header gives 0, so callers that need a step raise it
// to 1.
int CListView::PerPage() {
    RECT c = Client();
    return std::max(0, static_cast<int>(c.bottom - HeaderHeight()) / RowHeight());
}

RECT CListView::ContentRect() {
    RECT c = Client();
    c.top += HeaderHeight();
    return c;
}

void CListView::UpdateBar() {
    // The bar counts in rows and its maximum is inclusive. With 30 rows and a page of 10 the range
    // is 0 to 29 and the last position 29 - 10 + 1 = 20, the same limit ClampTop sets.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, Count() - 1, static_cast<UINT>(PerPage()), top_, 0};
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
}

void CListView::OnScroll(WORD request, int trackPosition) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd_, SB_VERT, &info)) return;
    if (request == SB_ENDSCROLL) return;
    // The target may lie outside the rows; ScrollTo clamps it.
    ScrollTo(ScrollBarTarget(info, request, trackPosition));
}

int CListView::ColumnsWidth() const {
    int total = 0;
    for (const auto& c : columns_) total += c.width;
    return total;
}

// The index is not checked, and a row scrolled out of view gets a rectangle outside the content
// area. With a header of 20, rows of 18 and top_ at 3, item 5 runs from 20 + 2 * 18 = 56 to 74.
RECT CListView::RowRect(int index) {
    RECT content = ContentRect();
    int height = RowHeight();
    int top = static_cast<int>(content.top) + (index - top_) * height;
    // Without columns the one row spans the list.
    int width = columns_.empty() ? static_cast<int>(content.right) : ColumnsWidth();
    return RECT{0, top, width, top + height};
}

// The inverse of RowRect in height: with the same numbers, y = 60 is (60 - 20) / 18 = 2 rows down,
// item 5. The x is tested against the client area alone, so a point to the right of the columns
// still hits the row. Below the last item the answer is -1.
int CListView::RowAt(POINT p) {
    RECT content = ContentRect();
    if (!Inside(content, p)) return -1;
    int index = top_ + static_cast<int>(p.y - content.top) / RowHeight();
    return Valid(index) ? index : -1;
}

void CListView::ClampTop() {
    // The last page stays full: 12 items on a page of 10 allow a top of 2 at most. A list that
    // fits is held at 0.
    int most = std::max(0, Count() - PerPage());
    top_ = std::clamp(top_, 0, most);
}

void CListView::ScrollTo(int top) {
    int before = top_;
    top_ = top;
    ClampTop();
    if (top_ != before) Invalidate();
    // The bar is set even when the top did not move, so that its thumb shows the clamped position
    // and not the requested one.
    UpdateBar();
}

// Scrolls as little as needed: a row above the view becomes the first one, a row below it the last
// whole one.
void CListView::EnsureVisible(int index, bool partialOk) {
    if (!Valid(index)) return;
    // A list too low for one whole row still counts as a page of one, so the row asked for becomes
    // the top one.
    int page = std::max(1, PerPage());
    if (index < top_) {
        ScrollTo(index);
    } else if (index >= top_ + page) {
        // A row cut by the bottom edge counts as visible when the caller allows it.
        RECT content = ContentRect();
        RECT row = RowRect(index);
        if (partialOk && row.top < content.bottom) return;
        // With a page of 10, item 15 puts the top at 6, and rows 6 to 15 show.
        ScrollTo(index - page + 1);
    }
}

// Passes the item's own data along so the parent can recognise it; for an index that names no
// item, such as -1, lParam stays 0. The result is the parent's answer.
LRESULT CListView::NotifyItem(UINT code, int index, POINT where) {
    NMITEMACTIVATE note{};
    note.iItem = index;
    note.ptAction = where;
    if (Valid(index)) note.lParam = items_[static_cast<std::size_t>(index)].param;
    return SendNotify(hwnd_, code, &note.hdr);
}

// Items.

int CListView::InsertItem(const LVITEMW& item) {
    // An insertion makes a whole item; texts of further sub-items are added through SetItem.
    if (item.iSubItem != 0) return -1;
    Item made;
    made.texts.resize(1);
    made.textCallback.resize(1, false);
    if (item.mask & LVIF_TEXT) {
        if (item.pszText == LPSTR_TEXTCALLBACKW)
            made.textCallback[0] = true;
        else
            made.texts[0] = TextOf(item.pszText);
    }
    if (item.mask & LVIF_IMAGE) made.image = item.iImage;
    if (item.mask & LVIF_PARAM) made.param = item.lParam;
    if (item.mask & LVIF_INDENT) made.indent = item.iIndent;
    // An index past the end appends: 99 in a list of 3 becomes 3.
    int index = std::clamp(item.iItem, 0, Count());
    const DWORD style = Style();
    // With a sorting style the requested position is ignored and found from the text. The search
    // stops at the first item that must follow the new one, so an equal text goes behind those
    // already there: "b" into "a", "b", "c" lands at 2. Texts kept by the parent take part as
    // empty strings.
    if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        const bool ascending = (style & LVS_SORTASCENDING) != 0;
        index = 0;
        while (index < Count()) {
            const auto& other = items_[static_cast<std::size_t>(index)].texts[0];
            if (ascending ? made.texts[0] < other : other < made.texts[0]) break;
            ++index;
        }
    }
    items_.insert(items_.begin() + index, std::move(made));
    // The mark stays with its item: 3 becomes 4 when something is inserted at 2. With no mark, -1
    // is below every index and stays.
    if (mark_ >= index) ++mark_;
    NotifyItem(LVN_INSERTITEM, index);
    // The item starts with no state and gets it here, after the insert notice, so that the change
    // is announced and the limits on focus and selection apply.
    if ((item.mask & LVIF_STATE) && (item.stateMask & item.state) && Valid(index))
        SetItemState(index, item.state, item.stateMask);
    Relayout();
    return index;
}

bool CListView::SetItem(const LVITEMW& item) {
    if (!Valid(item.iItem) || item.iSubItem < 0) return false;
    auto& target = items_[static_cast<std::size_t>(item.iItem)];
    if (item.mask & LVIF_TEXT) {
        auto sub = static_cast<std::size_t>(item.iSubItem);
        if (target.texts.size() <= sub) {
            target.texts.resize(sub + 1);
            target.textCallback.resize(sub + 1, false);
        }
        // The callback value is a marker compared as a pointer; it must be recognised before
        // TextOf would read it as a string.
        target.textCallback[sub] = item.pszText == LPSTR_TEXTCALLBACKW;
        target.texts[sub] = target.textCallback[sub] ? std::u16string() : TextOf(item.pszText);
    }
    // Image, data, indent and state belong to the whole item, so they are ignored when a further
    // sub-item is set.
    if (item.iSubItem == 0) {
        if (item.mask & LVIF_IMAGE) target.image = item.iImage;
        if (item.mask & LVIF_PARAM) target.param = item.lParam;
        if (item.mask & LVIF_INDENT) target.indent = item.iIndent;
        // Last, because the notices let the parent change items_, after which target may no longer
        // refer to a live item.
        if (item.mask & LVIF_STATE) SetItemState(item.iItem, item.state, item.stateMask);
    }
    Invalidate();
    return true;
}

std::u16string CListView::ItemText(int index, int subItem) {
    if (!Valid(index) || subItem < 0) return {};
    const auto& item = items_[static_cast<std::size_t>(index)];
    auto sub = static_cast<std::size_t>(subItem);
    if (sub >= item.texts.size()) return {};
    if (!item.textCallback[sub]) return item.texts[sub];
    // The parent keeps this text: it is asked for it each time.
    WCHAR buffer[260] = {};
    NMLVDISPINFOW info{};
    info.item.mask = LVIF_TEXT;
    info.item.iItem = index;
    info.item.iSubItem = subItem;
    // The parent may fill this buffer or point pszText at a text of its own. Either way the copy
    // below stops at a zero or at cchTextMax, so an unterminated answer ends there.
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(std::size(buffer));
    info.item.lParam = item.param;
    SendNotify(hwnd_, LVN_GETDISPINFOW, &info.hdr);
    if (!info.item.pszText) return {};
    std::u16string text;
    for (int i = 0; i < info.item.cchTextMax && info.item.pszText[i]; ++i) text += info.item.pszText[i];
    return text;
}

// Gives -1 for an index that names no item; PaintRow draws nothing for a negative image.
int CListView::ItemImage(int index) {
    if (!Valid(index)) return -1;
    const auto& item = items_[static_cast<std::size_t>(index)];
    if (item.image != I_IMAGECALLBACK) return item.image;
    NMLVDISPINFOW info{};
    info.item.mask = LVIF_IMAGE;
    info.item.iItem = index;
    info.item.lParam = item.param;
    SendNotify(hwnd_, LVN_GETDISPINFOW, &info.hdr);
    return info.item.iImage;
}

bool CListView::GetItem(LVITEMW* item) {
    if (!item || !Valid(item->iItem) || item->iSubItem < 0) return false;
    const int index = item->iItem;
    // The text comes first because fetching it may call the parent. The index is then tested
    // again, and the reference into items_ is taken only after that.
    if (item->mask & LVIF_TEXT) CopyOut(ItemText(index, item->iSubItem), item->pszText, item->cchTextMax);
    if (!Valid(index)) return false;
    const auto& source = items_[static_cast<std::size_t>(index)];
    if (item->mask & LVIF_IMAGE) item->iImage = source.image;
    if (item->mask & LVIF_PARAM) item->lParam = source.param;
    if (item->mask & LVIF_STATE) item->state = source.state & item->stateMask;
    if (item->mask & LVIF_INDENT) item->iIndent = source.indent;
    return true;
}

bool CListView::DeleteItem(int index) {
    if (!Valid(index)) return false;
    // Told before the removal, so the parent can still read the item and release what its lParam
    // stands for.
    NotifyItem(LVN_DELETEITEM, index);
    if (!Valid(index)) return false;
    items_.erase(items_.begin() + index);
    // A mark on the deleted item is lost, and one behind it moves up: 5 becomes 4 when item 2
    // goes.
    if (mark_ == index)
        mark_ = -1;
    else if (mark_ > index)
        --mark_;
    Relayout();
    return true;
}

bool CListView::DeleteAll() {
    // A parent that answers TRUE to the first needs no notice of each item.
    if (!NotifyItem(LVN_DELETEALLITEMS, -1))
        for (int i = 0; i < Count(); ++i) NotifyItem(LVN_DELETEITEM, i);
    // The items stay in place through all the notices, which keeps the indexes sent to the parent
    // valid, and are then dropped together.
    items_.clear();
    mark_ = -1;
    top_ = 0;
    Relayout();
    return true;
}

// One item's state, told to the parent first (which may refuse) and after.
bool CListView::ChangeState(int index, UINT state, UINT mask) {
    if (!Valid(index)) return false;
    UINT old = items_[static_cast<std::size_t>(index)].state;
    // Bits outside the mask are kept: a focused item given LVIS_SELECTED under a mask of
    // LVIS_SELECTED ends up with both.
    UINT wanted = (old & ~mask) | (state & mask);
    // Nothing to change counts as success and sends no notices.
    if (wanted == old) return true;
    NMLISTVIEW note{};
    note.iItem = index;
    note.uNewState = wanted;
    note.uOldState = old;
    note.uChanged = LVIF_STATE;
    note.lParam = items_[static_cast<std::size_t>(index)].param;
    // A nonzero answer is a refusal, and the state stays as it was.
    if (SendNotify(hwnd_, LVN_ITEMCHANGING, &note.hdr)) return false;
    if (!Valid(index)) return false;
    items_[static_cast<std::size_t>(index)].state = wanted;
    // Read again, since the parent may have given the item other data during the first notice.
    note.lParam = items_[static_cast<std::size_t>(index)].param;
    SendNotify(hwnd_, LVN_ITEMCHANGED, &note.hdr);
    InvalidateRect(hwnd_, nullptr, TRUE);
    return true;
}

bool CListView::SetItemState(int index, UINT state, UINT mask) {
    if (index == -1) {
        // Every item; one focused item at most, one selected in single selection.
        bool ok = true;
        UINT allowed = mask;
        // Setting focus on every item is dropped from the mask, while clearing it still reaches
        // all of them; the next line treats selection likewise in a single-selection list.
        if (state & LVIS_FOCUSED) allowed &= ~LVIS_FOCUSED;
        if ((state & LVIS_SELECTED) && (Style() & LVS_SINGLESEL)) allowed &= ~LVIS_SELECTED;
        // ChangeState stands before the &&, so one refusal does not keep the remaining items from
        // being changed.
        for (int i = 0; i < Count(); ++i) ok = ChangeState(i, state, allowed) && ok;
        return ok;
    }
    if (!Valid(index)) return false;
    // Others give up what only one item may have.
    UINT exclusive = 0;
    // Giving focus or a single selection takes it from the others; clearing a bit affects no other
    // item.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) exclusive |= LVIS_FOCUSED;
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (Style() & LVS_SINGLESEL)) exclusive |= LVIS_SELECTED;
    // The others are cleared before the target is set, and the parent gets the notices in that
    // order.
    if (exclusive)
        for (int i = 0; i < Count(); ++i)
            if (i != index && (items_[static_cast<std::size_t>(i)].state & exclusive)) ChangeState(i, 0, exclusive);
    return ChangeState(index, state, mask);
}

void CListView::SelectOnly(int index) {
    if (!Valid(index)) return;
    // Count is read again on each round because a notice may have changed the list. Items with
    // neither bit are passed over.
    for (int i = 0; i < Count(); ++i)
        if (i != index && (items_[static_cast<std::size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED)))
            ChangeState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (!Valid(index)) return;
    ChangeState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    mark_ = index;
}

// Returns the nearest item after start that has all the wanted bits, or before it with LVNI_ABOVE.
// Start itself is not tested, so -1 searches from the first item. With no bits wanted the plain
// neighbour matches.
int CListView::NextItem(int start, UINT flags) const {
    UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    auto matches = [&](int i) { return (items_[static_cast<std::size_t>(i)].state & want) == want; };
    if (flags & LVNI_ABOVE) {
        for (int i = std::min(start, Count()) - 1; i >= 0; --i)
            if (matches(i)) return i;
        return -1;
    }
    for (int i = std::max(start + 1, 0); i < Count(); ++i)
        if (matches(i)) return i;
    return -1;
}

bool CListView::Sort(PFNLVCOMPARE compare, LPARAM sortParam, bool byIndex) {
    if (!compare) return false;
    // The order is found on a copy of the item data (or indexes), so that the callback sees the
    // list unchanged.
    std::vector<std::pair<LPARAM, std::size_t>> order;
    // Each entry pairs the value the callback compares with the item's present position, from
    // which the sorted list is put together.
    for (std::size_t i = 0; i < items_.size(); ++i)
        order.emplace_back(byIndex ? static_cast<LPARAM>(i) : items_[i].param, i);
    // Items that compare equal keep their order. State is part of the item, so selection and focus
    // move with it.
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return compare(a.first, b.first, sortParam) < 0; });
    if (order.size() != items_.size()) return false;  // the callback changed the list
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (const auto& entry : order) {
        if (entry.second >= items_.size()) return false;
        sorted.push_back(std::move(items_[entry.second]));
    }
    items_ = std::move(sorted);
    Invalidate();
    return true;
}

// The search begins behind start, and -1 begins at the top. With five items, start 3 and LVFI_WRAP
// it visits 4, 0, 1, 2 and last 3 itself; without LVFI_WRAP it ends after 4.
int CListView::FindItem(int start, const LVFINDINFOW& find) {
    const int count = Count();
    const int first = std::max(start + 1, 0);
    for (int step = 0; step < count; ++step) {
        int i = first + step;
        if (i >= count) {
            if (!(find.flags & LVFI_WRAP)) return -1;
            i -= count;
        }
        const auto& item = items_[static_cast<std::size_t>(i)];
        // A search by data takes precedence, and the text flags are then ignored.
        if (find.flags & LVFI_PARAM) {
            if (item.param == find.lParam) return i;
        } else if ((find.flags & (LVFI_STRING | LVFI_PARTIAL)) && find.psz) {
            std::u16string text = ItemText(i, 0), wanted = find.psz;
            // Folds A to Z alone; other letters must match exactly.
            auto lower = [](std::u16string s) {
                for (auto& c : s)
                    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
                return s;
            };
            text = lower(text);
            wanted = lower(wanted);
            // Partial means a prefix: "ab" finds "Abacus" but not "cab".
            if ((find.flags & LVFI_PARTIAL) ? text.compare(0, wanted.size(), wanted) == 0 : text == wanted) return i;
        }
    }
    return -1;
}

bool CListView::GetItemRect(int index, RECT* rect) {
    if (!rect || !Valid(index)) return false;
    // On entry rect->left carries the code of the part wanted, so it must be read before the
    // rectangle is written.
    const int code = rect->left;
    RECT row = RowRect(index);
    int cx = 0, cy = 0;
    const bool images = RowImages() && ImageList_GetIconSize(RowImages(), &cx, &cy);
    // Without images the icon part has no width and sits at the pad.
    RECT icon{row.left + kImagePad, row.top, row.left + kImagePad + (images ? cx : 0), row.bottom};
    int firstWidth = columns_.empty() ? row.right : columns_[0].width;
    // The label runs from the icon to the end of the first column: with a 16 pixel icon and a
    // column of 60 that is 18 to 60. In a column narrower than the icon it shrinks to nothing and
    // does not turn inside out.
    RECT label{images ? icon.right : row.left, row.top, std::max<LONG>(row.left + firstWidth, icon.right), row.bottom};
    switch (code) {
    case LVIR_BOUNDS: *rect = row; break;
    case LVIR_ICON: *rect = icon; break;
    case LVIR_LABEL: *rect = label; break;
    case LVIR_SELECTBOUNDS: *rect = (exStyle_ & LVS_EX_FULLROWSELECT) ? row : RECT{icon.left, row.top, label.right, row.bottom}; break;
    default: return false;
    }
    return true;
}

int CListView::HitTest(LVHITTESTINFO* info) {
    if (!info) return -1;
    info->iItem = -1;
    info->iSubItem = 0;
    RECT content = ContentRect();
    if (info->pt.y < content.top) {
        info->flags = LVHT_ABOVE;
        return -1;
    }
    int index = RowAt(info->pt);
    if (index < 0) {
        // A point within the rows' area that hits no item lies in the blank space after the last
        // one.
        info->flags = info->pt.y >= content.bottom ? LVHT_BELOW : LVHT_NOWHERE;
        return -1;
    }
    // The first field is the request to GetItemRect, not a coordinate.
    RECT icon{LVIR_ICON, 0, 0, 0};
    GetItemRect(index, &icon);
    // What is not left of the icon's right edge counts as label, including the further columns and
    // the space beside them.
    info->flags = info->pt.x < icon.right ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
    info->iItem = index;
    return index;
}

// Columns.

int CListView::InsertColumn(int index, const LVCOLUMNW& column) {
    // A negative index is refused, while one past the end appends.
    if (index < 0) return -1;
    index = std::min(index, static_cast<int>(columns_.size()));
    Column made;
    made.fmt = (column.mask & LVCF_FMT) ? column.fmt : LVCFMT_LEFT;
    made.width = (column.mask & LVCF_WIDTH) ? std::max(0, column.cx) : 0;
    if (column.mask & LVCF_TEXT) made.text = TextOf(column.pszText);
    // Unless told otherwise a column shows the sub-item of its own position: inserted at 2, it
    // shows sub-item 2. The columns behind it keep the sub-items they had.
    made.subItem = (column.mask & LVCF_SUBITEM) ? column.iSubItem : index;
    columns_.insert(columns_.begin() + index, std::move(made));
    Invalidate();
    return index;
}

bool CListView::SetColumn(int index, const LVCOLUMNW& column) {
    if (index < 0 || index >= static_cast<int>(columns_.size())) return false;
    auto& target = columns_[static_cast<std::size_t>(index)];
    // Fields outside the mask keep their values.
    if (column.mask & LVCF_FMT) target.fmt = column.fmt;
    if (column.mask & LVCF_WIDTH) target.width = std::max(0, column.cx);
    if (column.mask & LVCF_TEXT) target.text = TextOf(column.pszText);
    if (column.mask & LVCF_SUBITEM) target.subItem = column.iSubItem;
    Invalidate();
    return true;
}

bool CListView::GetColumn(int index, LVCOLUMNW* column) const {
    if (!column || index < 0 || index >= static_cast<int>(columns_.size())) return false;
    const auto& source = columns_[static_cast<std::size_t>(index)];
    if (column->mask & LVCF_FMT) column->fmt = source.fmt;
    if (column->mask & LVCF_WIDTH) column->cx = source.width;
    if (column->mask & LVCF_TEXT) CopyOut(source.text, column->pszText, column->cchTextMax);
    if (column->mask & LVCF_SUBITEM) column->iSubItem = source.subItem;
    return true;
}

bool CListView::SetColumnWidth(int index, int width) {
    if (columns_.empty() && index == 0 && width >= 0) return true;  // the one implied column
    if (index < 0 || index >= static_cast<int>(columns_.size())) return false;
    auto& column = columns_[static_cast<std::size_t>(index)];
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        // As wide as the widest text (with the heading's for USEHEADER); the last column with
        // USEHEADER fills what is left of the list.
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, FontOr(font_));
        // Adds the padding that PaintRow takes off again on both sides: a text of 50 pixels needs
        // a column of 58.
        auto measure = [&](const std::u16string& text) {
            SIZE size{0, 0};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            return static_cast<int>(size.cx) + 2 * kTextPad;
        };
        int widest = width == LVSCW_AUTOSIZE_USEHEADER ? measure(column.text) : 0;
        // Goes through every item, and texts kept by the parent are asked for one by one, so the
        // cost grows with the list.
        for (int i = 0; i < Count(); ++i) widest = std::max(widest, measure(ItemText(i, column.subItem)));
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        // The first column also holds the row's image, for which PaintRow moves the text to the
        // right.
        if (index == 0 && RowImages()) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(RowImages(), &cx, &cy);
            widest += cx + kImagePad;
        }
        if (width == LVSCW_AUTOSIZE_USEHEADER && index + 1 == static_cast<int>(columns_.size())) {
            // In a list 240 wide whose other columns take 150, the last one gets at least 90, or
            // more if its texts need it.
            int others = ColumnsWidth() - column.width;
            widest = std::max(widest, static_cast<int>(ContentRect().right) - others);
        }
        width = widest;
    }
    column.width = std::max(0, width);
    Invalidate();
    return true;
}

// Input.

void CListView::Activate(int index, POINT where) {
    if (Valid(index)) NotifyItem(LVN_ITEMACTIVATE, index, where);
}

void CListView::OnKeyDown(UINT vk) {
    NMLVKEYDOWN note{};
    note.wVKey = static_cast<WORD>(vk);
    // The parent hears of the key before the list acts on it and may change the list, so the count
    // and the focused item are read afterwards.
    SendNotify(hwnd_, LVN_KEYDOWN, &note.hdr);
    // An empty list has nothing to move to, but Enter is still reported, with -1 for the item.
    if (Count() == 0) {
        if (vk == VK_RETURN) NotifyItem(NM_RETURN, -1);
        return;
    }
    int focused = NextItem(-1, LVNI_FOCUSED);
    int target = -1;
    switch (vk) {
    // From the first item this gives -1, which the test after the switch turns away. With nothing
    // focused both arrows start at the first item.
    case VK_UP: target = focused < 0 ? 0 : focused - 1; break;
    case VK_DOWN: target = focused < 0 ? 0 : focused + 1; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = Count() - 1; break;
    // Moves one row less than a page, so that a row of the old view stays in sight: from 12 with a
    // page of 10 to 3. The step is at least 1 in a very low list.
    case VK_PRIOR: target = std::max(0, (focused < 0 ? 0 : focused) - std::max(1, PerPage() - 1)); break;
    case VK_NEXT: target = std::min(Count() - 1, (focused < 0 ? 0 : focused) + std::max(1, PerPage() - 1)); break;
    case VK_RETURN:
        NotifyItem(NM_RETURN, focused);
        // The focused item is looked up anew, because the parent may have changed the list while
        // handling NM_RETURN.
        Activate(NextItem(-1, LVNI_FOCUSED), {0, 0});
        return;
    default: return;
    }
    if (!Valid(target)) return;  // at either end the selection stays
    SelectOnly(target);
    EnsureVisible(target, false);
}

void CListView::OnButtonDown(POINT p) {
    if (GetFocus() != hwnd_) SetFocus(hwnd_);
    // Cleared first, so that after a tap on the header or beside the items the release is not
    // taken for a tap on a row.
    pressed_ = -1;
    if (p.y < HeaderHeight()) {
        // Headings are buttons unless LVS_NOSORTHEADER makes them plain.
        if (Style() & LVS_NOSORTHEADER) return;
        int x = 0;
        // The first column whose right edge lies beyond the point was tapped; to the right of the
        // last one nothing happens.
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            x += columns_[static_cast<std::size_t>(i)].width;
            if (p.x < x) {
                NMLISTVIEW note{};
                note.iItem = -1;
                note.iSubItem = i;
                SendNotify(hwnd_, LVN_COLUMNCLICK, &note.hdr);
                return;
            }
        }
        return;
    }
    int index = RowAt(p);
    const DWORD now = GetTickCount();
    // The unsigned difference holds even when the tick count wraps: from 0xFFFFFF00 to 0x64 it is
    // 0x164, that is 356 ms and still a double tap.
    doubleTap_ = index >= 0 && index == lastTapItem_ && now - lastTapTime_ < kDoubleTapMs;
    // A double tap forgets its item, so a quick third tap starts a new pair.
    lastTapItem_ = doubleTap_ ? -1 : index;
    lastTapTime_ = now;
    if (index < 0) {
        // A tap beside the items leaves nothing selected.
        for (int i = 0; i < Count(); ++i)
            if (items_[static_cast<std::size_t>(i)].state & LVIS_SELECTED) ChangeState(i, 0, LVIS_SELECTED);
        return;
    }
    // Selection happens on the down; activation waits for the release in OnButtonUp.
    SelectOnly(index);
    pressed_ = index;
}

void CListView::OnButtonUp(POINT p) {
    int index = RowAt(p);
    // Copied and cleared before the notices go out, so a stroke is used up once.
    const int pressed = pressed_;
    pressed_ = -1;
    if (index != pressed) index = -1;  // the stylus left the item it went down on
    // A click is reported even off the items, with -1, which tells the parent of taps on empty
    // space.
    NotifyItem(NM_CLICK, index, p);
    if (index < 0) return;
    // With one-click activation the double tap is not reported separately, and each completed tap
    // activates.
    if (exStyle_ & LVS_EX_ONECLICKACTIVATE) {
        Activate(index, p);
    } else if (doubleTap_) {
        NotifyItem(NM_DBLCLK, index, p);
        Activate(index, p);
    }
    doubleTap_ = false;
}

// Painting.

void CListView::PaintRow(HDC dc, int index, bool focused) {
    const auto& item = items_[static_cast<std::size_t>(index)];
    const DWORD style = Style();
    RECT row = RowRect(index);
    // Without the focus a selection is hidden unless LVS_SHOWSELALWAYS asks for it, which is why
    // focus changes redraw the list.
    const bool selected = (item.state & LVIS_SELECTED) && (focused || (style & LVS_SHOWSELALWAYS));
    if (style & LVS_OWNERDRAWFIXED) {
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_LISTVIEW;
        draw.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd_));
        draw.itemID = static_cast<UINT>(index);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = (selected ? ODS_SELECTED : 0) | (focused && (item.state & LVIS_FOCUSED) ? ODS_FOCUS : 0) |
                         (IsWindowEnabled(hwnd_) ? 0 : ODS_DISABLED);
        draw.hwndItem = hwnd_;
        draw.hDC = dc;
        draw.rcItem = row;
        draw.itemData = static_cast<ULONG_PTR>(item.param);
        // The parent draws the whole row, so neither highlight nor columns are painted here.
        // Without a parent the row stays background.
        if (HWND parent = GetParent(hwnd_)) SendMessageW(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
        return;
    }
    int cx = 0, cy = 0;
    const bool images = RowImages() && ImageList_GetIconSize(RowImages(), &cx, &cy);
    RECT select{LVIR_SELECTBOUNDS, 0, 0, 0};
    GetItemRect(index, &select);
    if (selected) FillSolid(dc, select, GetSysColor(COLOR_HIGHLIGHT));
    // A copy, because asking the parent for texts and images inside the loop may lead it to change
    // columns_.
    std::vector<Column> columns = columns_;
    // A list without columns shows the item's main text across the whole row.
    if (columns.empty()) columns.push_back(Column{u"", LVCFMT_LEFT, static_cast<int>(row.right), 0});
    int x = row.left;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        RECT cell{x, row.top, x + column.width, row.bottom};
        // Moved on before the hidden columns are skipped, so the position is right for the next
        // cell whatever this one does.
        x += column.width;
        if (column.width <= 0) continue;
        RECT text = cell;
        if (c == 0 && images) {
            int image = ItemImage(index);
            if (image >= 0)
                ImageList_Draw(RowImages(), image, dc, cell.left + kImagePad, cell.top + (cell.bottom - cell.top - cy) / 2,
                               selected && !(exStyle_ & LVS_EX_FULLROWSELECT) ? ILD_SELECTED : ILD_NORMAL);
            // The room is left even when this item has no image, which keeps the texts of the rows
            // aligned.
            text.left += kImagePad + cx;
        }
        text.left += kTextPad;
        text.right -= kTextPad;
        // Too narrow for text; leaving here also spares the question to the parent.
        if (text.right <= text.left) continue;
        // Sub-items are highlighted only with full-row selection.
        const bool highlighted = selected && (c == 0 || (exStyle_ & LVS_EX_FULLROWSELECT));
        SetTextColor(dc, GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        UINT align = (column.fmt & LVCFMT_RIGHT) ? DT_RIGHT : (column.fmt & LVCFMT_CENTER) ? DT_CENTER : DT_LEFT;
        std::u16string label = ItemText(index, column.subItem);
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text,
                  align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
}

void CListView::PaintHeader(HDC dc) {
    int height = HeaderHeight();
    if (height == 0) return;
    RECT all = Client();
    FillSolid(dc, {0, 0, all.right, height}, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int x = 0;
    // Adds up the widths from the left edge as PaintRow does, so headings stand above their cells.
    for (const auto& column : columns_) {
        RECT cell{x, 0, x + column.width, height};
        x += column.width;
        if (column.width <= 0) continue;
        DrawEdges(dc, cell, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        RECT text{cell.left + kTextPad, cell.top, cell.right - kTextPad, cell.bottom};
        UINT align = (column.fmt & LVCFMT_RIGHT) ? DT_RIGHT : (column.fmt & LVCFMT_CENTER) ? DT_CENTER : DT_LEFT;
        if (text.right > text.left)
            DrawTextW(dc, column.text.c_str(), static_cast<int>(column.text.size()), &text,
                      align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
}

void CListView::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    HGDIOBJ oldFont = SelectObject(dc, FontOr(font_));
    SetBkMode(dc, TRANSPARENT);
    RECT all = Client();
    FillSolid(dc, all, background_ == CLR_DEFAULT || background_ == CLR_NONE ? GetSysColor(COLOR_WINDOW) : background_);
    // The top row is brought back in range before it is used as the start of the loop below.
    ClampTop();
    const bool focused = GetFocus() == hwnd_;
    RECT content = ContentRect();
    const int height = RowHeight();
    for (int i = top_; i < Count(); ++i) {
        // Stops at the first row that starts below the view, so a row cut by the bottom edge is
        // still drawn: in a view ending at 190, the row from 182 to 200 is painted.
        if (static_cast<int>(content.top) + (i - top_) * height >= content.bottom) break;
        PaintRow(dc, i, focused);
        if (!Valid(i)) break;  // the owner changed the list while drawing
    }
    // An owner drawing rows may have left another font or background mode in the dc, so both are
    // set again for the header.
    SelectObject(dc, FontOr(font_));
    SetBkMode(dc, TRANSPARENT);
    PaintHeader(dc);
    SelectObject(dc, oldFont);
    EndPaint(hwnd_, &ps);
}

LRESULT CListView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The cast is made before the message is known; only the item messages below read through it.
    auto* item = reinterpret_cast<LVITEMW*>(lParam);
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area, so erasing it beforehand would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        Relayout();
        return 0;
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        // Forgets the owner's row height, so that it is asked again with the new font.
        measuredHeight_ = 0;
        Relayout();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_GETDLGCODE: {
        // On a Smartphone up and down past the first or last row move on to the dialog's
        // other controls.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (IsSmartphone() && msg && msg->message == WM_KEYDOWN) {
            const int focused = NextItem(-1, LVNI_FOCUSED);
            // With nothing focused, -1 counts as the first row for up, and in an empty list as the
            // last one for down. Not asking for the arrows leaves the key to the dialog.
            if ((msg->wParam == VK_UP && focused <= 0) || (msg->wParam == VK_DOWN && focused >= Count() - 1))
                return DLGC_WANTCHARS;
        }
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        Invalidate();
        NMHDR note{};
        SendNotify(hwnd_, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &note);
        return 0;
    }
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam)); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(PointOf(lParam)); return 0;
    case WM_VSCROLL: OnScroll(LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam))); return 0;
    case WM_LBUTTONUP: OnButtonUp(PointOf(lParam)); return 0;

    case LVM_GETITEMCOUNT: return Count();
    case LVM_INSERTITEMW: return item ? InsertItem(*item) : -1;
    case LVM_SETITEMW: return item && SetItem(*item) ? TRUE : FALSE;
    case LVM_GETITEMW: return GetItem(item) ? TRUE : FALSE;
    case LVM_SETITEMTEXTW: {
        if (!item) return FALSE;
        // Works on a copy, so the caller's structure stays unchanged and its other fields,
        // whatever its mask says, have no effect.
        LVITEMW text = *item;
        text.mask = LVIF_TEXT;
        text.iItem = static_cast<int>(wParam);
        return SetItem(text) ? TRUE : FALSE;
    }
    case LVM_GETITEMTEXTW:
        if (!item) return 0;
        return CopyOut(ItemText(static_cast<int>(wParam), item->iSubItem), item->pszText, item->cchTextMax);
    case LVM_DELETEITEM: return DeleteItem(static_cast<int>(wParam)) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS: return DeleteAll() ? TRUE : FALSE;
    case LVM_SETITEMSTATE:
        return item && SetItemState(static_cast<int>(wParam), item->state, item->stateMask) ? TRUE : FALSE;
    case LVM_GETITEMSTATE: {
        const int index = static_cast<int>(wParam);
        return Valid(index) ? items_[static_cast<std::size_t>(index)].state & static_cast<UINT>(lParam) : 0;
    }
    case LVM_GETNEXTITEM: return NextItem(static_cast<int>(wParam), static_cast<UINT>(lParam));
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(items_.begin(), items_.end(), [](const Item& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return mark_;
    case LVM_SETSELECTIONMARK: {
        int previous = mark_;
        // An index that names no item clears the mark.
        mark_ = Valid(static_cast<int>(lParam)) ? static_cast<int>(lParam) : -1;
        return previous;
    }
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX:
        return Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam), message == LVM_SORTITEMSEX) ? TRUE
                                                                                                                   : FALSE;
    case LVM_FINDITEMW: return lParam ? FindItem(static_cast<int>(wParam), *reinterpret_cast<const LVFINDINFOW*>(lParam)) : -1;
    case LVM_GETITEMRECT: return GetItemRect(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam)) ? TRUE : FALSE;
    case LVM_HITTEST: return HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam));
    case LVM_ENSUREVISIBLE:
        if (!Valid(static_cast<int>(wParam))) return FALSE;
        EnsureVisible(static_cast<int>(wParam), lParam != 0);
        return TRUE;
    // The distance comes in pixels and is cut to whole rows: 40 with rows of 18 scrolls by 2, and
    // less than a row does nothing.
    case LVM_SCROLL: ScrollTo(top_ + static_cast<int>(lParam) / RowHeight()); return TRUE;
    case LVM_REDRAWITEMS: Invalidate(); return TRUE;
    case LVM_GETTOPINDEX: ClampTop(); return top_;
    case LVM_GETCOUNTPERPAGE: return PerPage();
    case LVM_SETIMAGELIST: {
        auto images = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST previous = nullptr;
        if (wParam == static_cast<WPARAM>(LVSIL_NORMAL)) {
            previous = normalImages_;
            normalImages_ = images;
        } else if (wParam == static_cast<WPARAM>(LVSIL_SMALL)) {
            previous = smallImages_;
            smallImages_ = images;
        } else {
            return 0;
        }
        // The images can change the height offered to the owner, so the owner is asked again.
        measuredHeight_ = 0;
        Relayout();
        // The replaced image list goes back to the caller; the list no longer holds it and will
        // not destroy it.
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETIMAGELIST:
        if (wParam == static_cast<WPARAM>(LVSIL_NORMAL)) return reinterpret_cast<LRESULT>(normalImages_);
        if (wParam == static_cast<WPARAM>(LVSIL_SMALL)) return reinterpret_cast<LRESULT>(smallImages_);
        return 0;
    case LVM_INSERTCOLUMNW:
        return lParam ? InsertColumn(static_cast<int>(wParam), *reinterpret_cast<const LVCOLUMNW*>(lParam)) : -1;
    case LVM_SETCOLUMNW:
        return lParam && SetColumn(static_cast<int>(wParam), *reinterpret_cast<const LVCOLUMNW*>(lParam)) ? TRUE : FALSE;
    case LVM_GETCOLUMNW: return GetColumn(static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam)) ? TRUE : FALSE;
    case LVM_DELETECOLUMN:
        // The index is unsigned here, so a negative one turns into a huge number and is refused as
        // well.
        if (wParam >= columns_.size()) return FALSE;
        columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(wParam));
        Invalidate();
        return TRUE;
    case LVM_SETCOLUMNWIDTH:
        // The width is the low word, signed: the auto sizes are negative.
        return SetColumnWidth(static_cast<int>(wParam), static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))) ? TRUE : FALSE;
    case LVM_GETCOLUMNWIDTH:
        if (wParam >= columns_.size()) return 0;
        return columns_[wParam].width;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD previous = exStyle_;
        // A mask of 0 means all bits, so lParam then replaces the whole style; otherwise bits
        // outside the mask are kept.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        Invalidate();
        return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return exStyle_;
    case LVM_SETBKCOLOR:
        background_ = static_cast<COLORREF>(lParam);
        Invalidate();
        return TRUE;
    // The default is answered with the system colour that Paint uses for it.
    case LVM_GETBKCOLOR: return background_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : background_;
    default: return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return StateProc<CListView>(hwnd, message, wParam, lParam);
}

}  // namespace zep::ui
