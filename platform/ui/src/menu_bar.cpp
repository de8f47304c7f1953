/*
 * Draws a row of soft keys along the bottom of the screen and turns taps and key presses on them
 * into commands for the owner window. Stylus input reaches Press through ProcessWindowMessage and
 * ButtonAt, hardware keys through TakeKey; Press then posts the button's command, or runs its
 * popup menu and posts what was chosen. Toolbar-style messages read and change the same button
 * list that Paint draws and Slot lays out, and changes to it are followed by Changed to get a
 * repaint. Press can run a nested menu loop in which the window dies, so its callers hold a shared
 * reference first.
 */
#include "menu_bar.h"

#include <algorithm>
#include <cstring>

#include "control_common.h"
#include "menu_bar_registry.h"
#include "menu_look.h"
#include "popup_menu_tracker.h"
#include "zep/display.h"
#include "zep/input.h"
#include "zep/paint.h"
#include "zep/winerror.h"

namespace zep::ui {

namespace {

constexpr char16_t kBarClass[] = u"ZepMenuBar";
constexpr COLORREF kBarTop = RGB(72, 104, 168);
constexpr COLORREF kBarBottom = RGB(24, 44, 96);
// One highlight serves three cases in Paint: the button under the stylus, the one whose menu is
// open, and one with TBSTATE_PRESSED set.
constexpr COLORREF kBarPressed = RGB(120, 150, 210);
constexpr COLORREF kKeyText = RGB(255, 255, 255);
constexpr COLORREF kKeyDisabled = RGB(150, 156, 170);

void RegisterBarClass() {
    // The static initializer runs once per process, even if two threads open their first bars
    // together; later calls only pass through.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpszClassName = kBarClass;
        return zep::CWindow::RegisterWindowClass(wc) != 0;
    }();
    (void)registered;
}

// GradientFill takes 16-bit channels with the intensity in the high byte, so 72 (0x48) becomes
// 0x4800.
COLOR16 Channel(BYTE value) { return static_cast<COLOR16>(value << 8); }

void Fill(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void FillGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    // The two vertices are opposite corners of the rectangle, and the mesh names them by index. In
    // vertical mode the colour runs from the first vertex's top to the second's bottom.
    TRIVERTEX v[2] = {{r.left, r.top, Channel(GetRValue(top)), Channel(GetGValue(top)), Channel(GetBValue(top)), 0},
                      {r.right, r.bottom, Channel(GetRValue(bottom)), Channel(GetGValue(bottom)),
                       Channel(GetBValue(bottom)), 0}};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

}  // namespace

// The bar takes over the menu and destroys it in its destructor, so the caller must not destroy it
// too. The owner window is only referred to.
CMenuBar::CMenuBar(HWND owner, std::vector<CSoftButton> buttons, HMENU menu, std::optional<COLORREF> background)
    : owner_(owner), buttons_(std::move(buttons)), menu_(menu), background_(background) {}

CMenuBar::~CMenuBar() {
    // DestroyMenu takes the submenus with it, so popups handed out by PopupOf are valid only as
    // long as the bar object.
    if (menu_) DestroyMenu(menu_);
}

bool CMenuBar::Open(bool visible) {
    RegisterBarClass();
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const int barHeight = GetSystemMetrics(SM_CYMENU);
    // The bar spans the full width and sits flush with the bottom edge: on a 240 by 320 screen
    // with a menu height of 26 it covers y 294 to 320.
    RECT rect{0, height - barHeight, width, height};
    // Never active: a tap on a soft key leaves the owner active and its focus where it was.
    HWND hwnd = Create(kBarClass, owner_, &rect, nullptr, WS_POPUP | (visible ? WS_VISIBLE : 0), WS_EX_NOACTIVATE);
    window_.store(hwnd);
    return hwnd != nullptr;
}

void CMenuBar::OnFinalMessage(HWND) {
    window_.store(nullptr);
    // Remove comes last, with no member used after it, so the order still holds if that call drops
    // the last reference to the bar.
    CMenuBarRegistry::Instance().Remove(this);
}

// Finds a button by position when the mask has TBIF_BYINDEX, otherwise by command id, where the
// first of any duplicates wins. Returns -1 for no match; a negative position arrives as a huge
// unsigned value and fails the range test as well.
int CMenuBar::Find(WPARAM id, DWORD mask) const {
    if (mask & TBIF_BYINDEX) return id < buttons_.size() ? static_cast<int>(id) : -1;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].command == static_cast<int>(id)) return static_cast<int>(i);
    return -1;
}

// Computes a button's rectangle from the client size on each call, so painting, hit testing and
// menu placement agree. Hidden buttons keep their slot, and the others don't move.
RECT CMenuBar::Slot(std::size_t index) const {
    RECT client{0, 0, 0, 0};
    GetClientRect(Handle(), &client);
    // Two slots at least: a lone button is the left soft key.
    const LONG slots = static_cast<LONG>(std::max<std::size_t>(2, buttons_.size()));
    const LONG width = client.right / slots;
    const LONG left = static_cast<LONG>(index) * width;
    // The last slot takes the pixels lost in the division: with three buttons on 320 pixels, the
    // slots are 106, 106 and 108 wide.
    const LONG right = static_cast<LONG>(index) + 1 == slots ? client.right : left + width;
    return {left, 0, right, client.bottom};
}

int CMenuBar::ButtonAt(POINT point) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (Inside(Slot(i), point)) return static_cast<int>(i);
    }
    return -1;
}

// The index must be in range here; callers check it first.
bool CMenuBar::Pressable(std::size_t index) const {
    const BYTE state = buttons_[index].state;
    return !(state & TBSTATE_HIDDEN) && (state & TBSTATE_ENABLED);
}

// A negative subMenu marks a plain command button. The popup still belongs to menu_, so callers
// must not destroy it.
HMENU CMenuBar::PopupOf(const CSoftButton& button) const {
    return menu_ && button.subMenu >= 0 ? GetSubMenu(menu_, button.subMenu) : nullptr;
}

// Returns true when the key is used up. An override is applied first: with SHMBOF_NOTIFY alone the
// owner gets a WM_HOTKEY and a soft key still presses its button, while SHMBOF_NODEFAULT ends the
// handling there.
bool CMenuBar::TakeKey(UINT vk) {
    auto self = shared_from_this();  // pressing may run a menu, in which the bar may go
    if (auto it = overrides_.find(vk); it != overrides_.end()) {
        const WORD flags = it->second;
        if (flags & SHMBOF_NOTIFY)
            PostMessageW(owner_, WM_HOTKEY, vk, MAKELPARAM(static_cast<WORD>(MOD_WIN), static_cast<WORD>(vk)));
        if (flags & SHMBOF_NODEFAULT) return true;
    }
    if (vk != VK_TSOFT1 && vk != VK_TSOFT2) return false;
    const std::size_t index = vk == VK_TSOFT1 ? 0 : 1;
    if (index >= buttons_.size()) return false;
    // The key counts as taken even if Press refuses because the button is disabled or hidden.
    Press(index, true);
    return true;
}

void CMenuBar::Press(std::size_t index, bool byKey) {
    // A disabled owner (under a modal dialog) takes no commands from its bar either.
    if (index >= buttons_.size() || !Pressable(index) || !IsWindowEnabled(owner_)) return;
    const HWND owner = owner_;
    HMENU popup = PopupOf(buttons_[index]);
    if (!popup) {
        // Posted, not sent, so the owner acts on it after the bar's own handler has returned.
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttons_[index].command), 0), 0);
        return;
    }
    // Above the bar, at the key's side.
    RECT window{0, 0, 0, 0}, slot = Slot(index);
    GetWindowRect(Handle(), &window);
    // Uses the same minimum of two slots as Slot. With three buttons on 320 pixels the menu is
    // aligned left at 0, centred at 159 or right at 320, plus the window's left edge; a lone
    // button counts as first, not last.
    const bool last = index + 1 == std::max<std::size_t>(2, buttons_.size());
    UINT align = index == 0 ? TPM_LEFTALIGN : last ? TPM_RIGHTALIGN : TPM_CENTERALIGN;
    int x = window.left + (index == 0 ? slot.left : last ? slot.right : (slot.left + slot.right) / 2);
    CTrackOptions options;
    options.closeKey = index == 0 ? VK_TSOFT1 : index == 1 ? VK_TSOFT2 : 0;
    options.highlightFirst = byKey;
    // Paint highlights the button by open_. UpdateWindow forces that paint now, before the menu
    // loop starts.
    open_ = static_cast<int>(index);
    Changed();
    UpdateWindow(Handle());
    UINT chosen = 0;
    {
        // The inner scope destroys the tracker before the highlight is cleared and the command is
        // posted.
        CMenuTracker tracker(owner, options);
        if (tracker.Open(popup, align | TPM_BOTTOMALIGN, x, window.top, nullptr)) chosen = tracker.Run();
    }
    // The window may have been destroyed while the menu ran. The choice is still posted below,
    // through the local copy of the owner.
    if (Handle()) {
        open_ = -1;
        Changed();
    }
    if (chosen) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
}

void CMenuBar::Changed() {
    // No background erase is requested, because Paint covers the whole client area.
    if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

// Fills only the fields named in dwMask and returns the button's index. Index 0 is a valid answer,
// so failure is -1.
LRESULT CMenuBar::GetInfo(WPARAM id, TBBUTTONINFOW* info) const {
    if (!info) return -1;
    const int index = Find(id, info->dwMask);
    if (index < 0) return -1;
    const CSoftButton& b = buttons_[static_cast<std::size_t>(index)];
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
    if (info->dwMask & TBIF_STATE) info->fsState = b.state;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.lParam;
    if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(Slot(static_cast<std::size_t>(index)).right -
                                                              Slot(static_cast<std::size_t>(index)).left);
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
        // Leaves room for the terminator: with cchText 5, "Options" is cut to "Opti" and a null.
        std::size_t n = std::min<std::size_t>(b.text.size(), static_cast<std::size_t>(info->cchText) - 1);
        std::memcpy(info->pszText, b.text.data(), n * sizeof(WCHAR));
        info->pszText[n] = 0;
    }
    return index;
}

// Changes only the fields named in dwMask. Widths can't be set, since Slot derives them; a null
// text pointer with TBIF_TEXT clears the label. After a new command id is stored, lookups by the
// old one no longer find this button.
LRESULT CMenuBar::SetInfo(WPARAM id, const TBBUTTONINFOW* info) {
    if (!info) return FALSE;
    const int index = Find(id, info->dwMask);
    if (index < 0) return FALSE;
    CSoftButton& b = buttons_[static_cast<std::size_t>(index)];
    if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
    if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
    if (info->dwMask & TBIF_STATE) b.state = info->fsState;
    if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
    if (info->dwMask & TBIF_LPARAM) b.lParam = info->lParam;
    if (info->dwMask & TBIF_TEXT) b.text = info->pszText ? std::u16string(info->pszText) : std::u16string();
    Changed();
    return TRUE;
}

// Returns whether the message was handled, with the answer in result. An unknown button is still a
// handled message, answered with FALSE, 0 or -1.
bool CMenuBar::ButtonMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The messages that set (lParam TRUE) or clear one state bit, and those that test it.
    struct StateMessage {
        UINT message;
        BYTE bit;
    };
    static constexpr StateMessage kSetters[] = {{TB_ENABLEBUTTON, TBSTATE_ENABLED},
                                                {TB_CHECKBUTTON, TBSTATE_CHECKED},
                                                {TB_PRESSBUTTON, TBSTATE_PRESSED},
                                                {TB_HIDEBUTTON, TBSTATE_HIDDEN}};
    static constexpr StateMessage kTests[] = {{TB_ISBUTTONENABLED, TBSTATE_ENABLED},
                                              {TB_ISBUTTONCHECKED, TBSTATE_CHECKED},
                                              {TB_ISBUTTONPRESSED, TBSTATE_PRESSED},
                                              {TB_ISBUTTONHIDDEN, TBSTATE_HIDDEN}};
    const int index = Find(wParam);
    for (const auto& s : kSetters)
        if (message == s.message) {
            if (index >= 0) {
                BYTE& state = buttons_[static_cast<std::size_t>(index)].state;
                // Only the low word of lParam decides between set and clear; the other state bits
                // are kept.
                state = LOWORD(static_cast<DWORD_PTR>(lParam)) ? (state | s.bit) : (state & ~s.bit);
                Changed();
            }
            result = index >= 0 ? TRUE : FALSE;
            return true;
        }
    for (const auto& t : kTests)
        if (message == t.message) {
            result = index >= 0 && (buttons_[static_cast<std::size_t>(index)].state & t.bit) ? TRUE : FALSE;
            return true;
        }
    switch (message) {
    case TB_SETSTATE:
        if (index >= 0) {
            // Replaces the whole state byte, unlike the setters above, so bits left out of lParam
            // are cleared.
            buttons_[static_cast<std::size_t>(index)].state = static_cast<BYTE>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            Changed();
        }
        result = index >= 0 ? TRUE : FALSE;
        return true;
    case TB_GETSTATE:
        result = index >= 0 ? buttons_[static_cast<std::size_t>(index)].state : -1;
        return true;
    case TB_BUTTONCOUNT:
        result = static_cast<LRESULT>(buttons_.size());
        return true;
    case TB_COMMANDTOINDEX:
        result = index;
        return true;
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW:
    case SHCMBM_GETSUBMENU:
    case SHCMBM_GETMENU:
        // Pointers and handles of this process: another process's message is refused.
        if (zep::MessageFromOtherProcess()) {
            // The refusal matches each message's own failure value: -1 for the index, 0 for FALSE
            // or a null handle.
            result = message == TB_GETBUTTONINFOW ? -1 : 0;
            return true;
        }
        if (message == TB_GETBUTTONINFOW) result = GetInfo(wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
        if (message == TB_SETBUTTONINFOW) result = SetInfo(wParam, reinterpret_cast<const TBBUTTONINFOW*>(lParam));
        if (message == SHCMBM_GETMENU) result = reinterpret_cast<LRESULT>(menu_);
        if (message == SHCMBM_GETSUBMENU) {
            // Here the command id comes in lParam, so the index found from wParam above doesn't
            // apply.
            const int button = Find(static_cast<WPARAM>(lParam));
            result = button < 0 ? 0 : reinterpret_cast<LRESULT>(PopupOf(buttons_[static_cast<std::size_t>(button)]));
        }
        return true;
    case SHCMBM_OVERRIDEKEY: {
        const WORD mask = LOWORD(static_cast<DWORD_PTR>(lParam)), flags = HIWORD(static_cast<DWORD_PTR>(lParam));
        WORD& bits = overrides_[static_cast<UINT>(wParam)];
        // Only bits in the mask change: stored bits 3 with mask 1 and flags 0 become 2. A key
        // without an entry starts from 0.
        bits = static_cast<WORD>((bits & ~mask) | (flags & mask));
        result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

BOOL CMenuBar::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased, since Paint fills it all and a separate erase would
        // flicker.
        result = 1;
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(hwnd, &ps)) {
            Paint(dc);
            EndPaint(hwnd, &ps);
        }
        return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const int at = ButtonAt(PointOf(lParam));
        if (message == WM_LBUTTONDOWN) {
            // A press that starts on a gap, or on a disabled or hidden button, is stored as -1, so
            // no release can match it.
            pressed_ = at >= 0 && Pressable(static_cast<std::size_t>(at)) ? at : -1;
            Changed();
            return TRUE;
        }
        // A button is pressed when the stylus goes down and up on it.
        const int down = pressed_;
        // Cleared before Press, which may run a menu loop; from then on open_ carries the
        // highlight.
        pressed_ = -1;
        Changed();
        if (at >= 0 && at == down) {
            auto self = shared_from_this();  // the menu it opens may outlive the bar
            Press(static_cast<std::size_t>(at), false);
        }
        return TRUE;
    }
    default:
        return ButtonMessage(message, wParam, lParam, result) ? TRUE : FALSE;
    }
}

void CMenuBar::Paint(HDC dc) const {
    RECT client{0, 0, 0, 0};
    GetClientRect(Handle(), &client);
    if (background_)
        Fill(dc, client, *background_);
    else
        FillGradient(dc, client, kBarTop, kBarBottom);
    HGDIOBJ oldFont = SelectObject(dc, CMenuLook::SoftKeyFont());
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const CSoftButton& b = buttons_[i];
        if (b.state & TBSTATE_HIDDEN) continue;
        RECT slot = Slot(i);
        // The highlight is inset by one pixel, so the bar's background stays visible around it.
        if (static_cast<int>(i) == open_ || static_cast<int>(i) == pressed_ || (b.state & TBSTATE_PRESSED))
            Fill(dc, {slot.left + 1, slot.top + 1, slot.right - 1, slot.bottom - 1}, kBarPressed);
        SetTextColor(dc, (b.state & TBSTATE_ENABLED) ? kKeyText : kKeyDisabled);
        DrawTextW(dc, b.text.c_str(), static_cast<int>(b.text.size()), &slot, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    // The old font goes back before EndPaint releases the device context; the soft key font isn't
    // deleted here.
    SelectObject(dc, oldFont);
}

}  // namespace zep::ui
