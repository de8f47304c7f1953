// Internal: one soft-key bar (see zep/aygshell.h): its buttons, its window at the bottom of the
// screen, and what pressing a button does.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zep/aygshell.h"
#include "zep/window.h"

namespace zep::ui {

struct CSoftButton {
    int command = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = 0;
    int image = -1;
    DWORD_PTR lParam = 0;
    std::u16string text;
    int subMenu = -1;  // the place of the popup it opens in the bar's menu, -1 for none
};

class CMenuBar : public zep::CWindow, public std::enable_shared_from_this<CMenuBar> {
public:
    // The bar owns menu (it may be NULL) and destroys it when it goes.
    CMenuBar(HWND owner, std::vector<CSoftButton> buttons, HMENU menu, std::optional<COLORREF> background);
    ~CMenuBar() override;

    // Makes the bar's window; false with the last error.
    bool Open(bool visible);
    HWND Owner() const { return owner_; }
    // The bar's window, NULL once it is gone (read by any thread).
    HWND Window() const { return window_.load(); }
    // A device key that reached the frontmost window while this bar serves it; true when the
    // bar took the key (it goes no further).
    bool TakeKey(UINT vk);

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnFinalMessage(HWND hwnd) override;

private:
    // The button named by command, or by place with TBIF_BYINDEX in mask; -1 for none.
    int Find(WPARAM id, DWORD mask = 0) const;
    RECT Slot(std::size_t index) const;  // client coordinates
    int ButtonAt(POINT point) const;
    bool Pressable(std::size_t index) const;
    HMENU PopupOf(const CSoftButton& button) const;
    void Press(std::size_t index, bool byKey);
    bool ButtonMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT GetInfo(WPARAM id, TBBUTTONINFOW* info) const;
    LRESULT SetInfo(WPARAM id, const TBBUTTONINFOW* info);
    void Changed();
    void Paint(HDC dc) const;

    HWND owner_;
    std::atomic<HWND> window_{nullptr};
    std::vector<CSoftButton> buttons_;
    HMENU menu_;
    std::optional<COLORREF> background_;
    std::map<UINT, WORD> overrides_;  // key -> SHMBOF_* bits
    int pressed_ = -1;  // the button the stylus went down on
    int open_ = -1;     // the button whose popup is open
};

}  // namespace zep::ui
