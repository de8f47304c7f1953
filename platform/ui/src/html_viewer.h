// Internal to the layer: the state of one HTML viewer window and its answers to messages.
#pragma once

#include <algorithm>
#include <string>

#include "html_page.h"
#include "zep/winuser.h"

namespace zep::ui {

class CHtmlViewer {
public:
    explicit CHtmlViewer(HWND hwnd) : hwnd_(hwnd) {}
    CHtmlViewer(const CHtmlViewer&) = delete;
    CHtmlViewer& operator=(const CHtmlViewer&) = delete;

    // The window's procedure: the object lives from WM_NCCREATE to WM_NCDESTROY.
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    bool AddText(std::u16string_view text, bool plain);
    void EndOfSource();
    void Clear();
    void Relayout();
    void Paint();
    void ScrollTo(int top);
    void OnKey(UINT vk);
    void MoveFocus(int direction);
    void OnScroll(WORD request);
    void OnButtonDown(int x, int y);
    void OnButtonUp(int x, int y);
    // Whether the dialog manager leaves this key to the viewer.
    LRESULT DialogCode(const MSG* msg) const;
    // Sends NM_HOTSPOT for a link; the viewer may be gone when it returns.
    void Activate(int link);

    int ViewHeight() const { return client_.bottom - client_.top; }
    int MaxTop() const { return std::max(0, page_.Height() - ViewHeight()); }
    int LineStep() const;
    int PageStep() const;
    bool InView(const RECT& box) const;
    void ShowLink(int link);
    int FirstLinkInView() const;

    HWND hwnd_;
    CHtmlPage page_;
    RECT client_{};         // less the window's scroll bar while it shows
    SIZE laidOutFor_{};     // the window's size at the last layout
    bool layingOut_ = false;
    int top_ = 0;       // the page's line at the view's top
    int focus_ = -1;    // the link chosen by keys, or -1
    int pressed_ = -1;  // the link the stylus went down on, or -1
};

}  // namespace zep::ui
