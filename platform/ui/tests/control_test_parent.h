// A parent window for the control tests: it records the notifications its controls send
// (WM_NOTIFY codes with their records, WM_HSCROLL / WM_VSCROLL, owner drawing), lets a test answer
// them, and pumps the thread's messages so that posted input and paints arrive.
#pragma once

#include <functional>
#include <vector>

#include "zep/commctrl.h"
#include "zep/paint.h"
#include "zep/sync.h"
#include "zep/timeapi.h"

namespace zep::testing {

struct Notice {
    UINT message;  // WM_NOTIFY, WM_HSCROLL, WM_VSCROLL, WM_DRAWITEM, WM_MEASUREITEM
    UINT code;     // the NMHDR code, the scroll code, the item drawn
    int item;      // NMLISTVIEW / NMITEMACTIVATE iItem; the scroll position
    UINT newState;
    UINT oldState;
    LPARAM param;
    SYSTEMTIME time;  // DTN_DATETIMECHANGE
    WORD key;         // LVN_KEYDOWN
    UINT drawState;   // WM_DRAWITEM itemState
    RECT drawRect;
};

class CNotices {
public:
    static CNotices& Instance() {
        static CNotices notices;
        return notices;
    }
    std::vector<Notice> seen;
    // Answers a WM_NOTIFY instead of 0 when set and returning true.
    std::function<bool(const NMHDR*, LRESULT*)> answer;
    // Draws an owner-drawn item when set.
    std::function<void(const DRAWITEMSTRUCT&)> draw;
    UINT measuredHeight = 0;  // not 0: the height WM_MEASUREITEM answers

    std::vector<UINT> Codes() const {
        std::vector<UINT> out;
        for (const auto& n : seen)
            if (n.message == WM_NOTIFY) out.push_back(n.code);
        return out;
    }
    int CountOf(UINT code) const {
        int n = 0;
        for (const auto& s : seen)
            if (s.message == WM_NOTIFY && s.code == code) ++n;
        return n;
    }
    const Notice* Last(UINT code) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->message == WM_NOTIFY && it->code == code) return &*it;
        return nullptr;
    }
    void Clear() {
        seen.clear();
        answer = nullptr;
        draw = nullptr;
        measuredHeight = 0;
    }
};

inline LRESULT NoticeParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CNotices& notices = CNotices::Instance();
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        Notice n{};
        n.message = message;
        n.code = header->code;
        n.item = -1;
        if (header->code == LVN_ITEMCHANGED || header->code == LVN_ITEMCHANGING || header->code == LVN_INSERTITEM ||
            header->code == LVN_DELETEITEM || header->code == LVN_COLUMNCLICK) {
            const auto* list = reinterpret_cast<const NMLISTVIEW*>(lParam);
            n.item = header->code == LVN_COLUMNCLICK ? list->iSubItem : list->iItem;
            n.newState = list->uNewState;
            n.oldState = list->uOldState;
            n.param = list->lParam;
        } else if (header->code == LVN_ITEMACTIVATE || header->code == NM_CLICK || header->code == NM_DBLCLK ||
                   header->code == NM_RETURN) {
            n.item = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
        } else if (header->code == LVN_KEYDOWN) {
            n.key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
        } else if (header->code == DTN_DATETIMECHANGE) {
            n.time = reinterpret_cast<const NMDATETIMECHANGE*>(lParam)->st;
        }
        notices.seen.push_back(n);
        LRESULT result = 0;
        if (notices.answer && notices.answer(header, &result)) return result;
        return 0;
    }
    if (message == WM_HSCROLL || message == WM_VSCROLL) {
        Notice n{};
        n.message = message;
        n.code = LOWORD(wParam);
        n.item = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
        notices.seen.push_back(n);
        return 0;
    }
    if (message == WM_DRAWITEM) {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        Notice n{};
        n.message = message;
        n.code = draw->itemID;
        n.item = static_cast<int>(draw->itemID);
        n.param = static_cast<LPARAM>(draw->itemData);
        n.drawState = draw->itemState;
        n.drawRect = draw->rcItem;
        notices.seen.push_back(n);
        if (notices.draw) notices.draw(*draw);
        return TRUE;
    }
    if (message == WM_MEASUREITEM) {
        Notice n{};
        n.message = message;
        notices.seen.push_back(n);
        if (notices.measuredHeight) reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = notices.measuredHeight;
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline constexpr char16_t kNoticeParentClass[] = u"ZepNoticeParent";

// A visible top-level parent of the given size at the screen's top left.
inline HWND MakeNoticeParent(int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &NoticeParentProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kNoticeParentClass;
    RegisterClassW(&wc);  // once per process
    CNotices::Instance().Clear();
    return CreateWindowExW(0, kNoticeParentClass, u"Controls", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

inline HWND MakeControl(LPCWSTR className, DWORD style, HWND parent, int id, RECT r, LPCWSTR text = u"") {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// Handles every message that is there now (posted input, paints).
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace zep::testing
