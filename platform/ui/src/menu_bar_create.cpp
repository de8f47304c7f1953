// SHCreateMenuBar and SHFindMenuBar: soft-key bars from menu-bar or menu resources.
#include "menu_bar_registry.h"
#include "menu_table.h"
#include "zep/resource.h"
#include "zep/sync.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

constexpr int kTextChars = 256;

// Id 0 stands for no text and skips the load. When LoadStringW answers 0 or less the button gets
// an empty text instead of failing the bar.
std::u16string StringOf(HINSTANCE module, WORD id) {
    if (id == 0) return {};
    WCHAR buffer[kTextChars];
    int n = LoadStringW(module, id, buffer, kTextChars);
    return std::u16string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Each top-level item of the menu is a button; a popup item opens its popup.
std::vector<CSoftButton> ButtonsOfMenu(HMENU menu) {
    std::vector<CSoftButton> buttons;
    auto items = CMenuTable::Instance().Items(menu);
    // Separators make no button, but i still counts them, because subMenu is a place in the menu
    // and not among the buttons. With popup, separator, popup, the second button gets subMenu 2. A
    // handle the table does not know gives no buttons.
    for (std::size_t i = 0; items && i < items->size(); ++i) {
        const CMenuItem& item = (*items)[i];
        if (item.Separator()) continue;
        CSoftButton button;
        button.command = static_cast<int>(item.id);
        button.state = (item.flags & (MF_GRAYED | MF_DISABLED)) ? 0 : TBSTATE_ENABLED;
        button.text = item.text;
        button.subMenu = item.Popup() ? static_cast<int>(i) : -1;
        buttons.push_back(std::move(button));
    }
    return buttons;
}

// The buttons and menu of a menu-bar resource; false with the last error.
bool LoadBar(HINSTANCE module, UINT id, std::vector<CSoftButton>* buttons, HMENU* menu) {
    MenuBarResource resource;
    if (!LoadMenuBarResource(module, static_cast<WORD>(id), &resource)) return false;
    // Menu id 0 means the bar has no popups, and *menu then keeps the value the caller gave it.
    if (resource.menuId) {
        *menu = LoadMenuW(module, MAKEINTRESOURCEW(resource.menuId));
        if (!*menu) return false;
    }
    for (const MenuBarButton& record : resource.buttons) {
        CSoftButton button;
        button.command = record.command;
        button.state = static_cast<BYTE>(record.state);
        button.style = static_cast<BYTE>(record.style);
        button.image = record.image == kMenuBarNoImage ? -1 : record.image;
        button.text = StringOf(module, record.stringId);
        button.subMenu = record.subMenu == kMenuBarNoMenu ? -1 : record.subMenu;
        buttons->push_back(std::move(button));
    }
    return true;
}

}  // namespace
}  // namespace zep::ui

using namespace zep::ui;

extern "C" BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    DWORD process = 0;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The owner must be a live window of this process, since the registry that serves the bars is
    // one per process.
    if (!info->hwndParent || !GetWindowThreadProcessId(info->hwndParent, &process) || process != GetCurrentProcessId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::vector<CSoftButton> buttons;
    HMENU menu = nullptr;
    // SHCMBF_EMPTYBAR is tested first, so it wins over SHCMBF_HMENU and nToolBarId is then not
    // loaded.
    if (info->dwFlags & SHCMBF_EMPTYBAR) {
        // no buttons
    } else if (info->dwFlags & SHCMBF_HMENU) {
        menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId));
        if (!menu) return FALSE;
        buttons = ButtonsOfMenu(menu);
    } else if (!LoadBar(info->hInstRes, info->nToolBarId, &buttons, &menu)) {
        return FALSE;
    }
    std::optional<COLORREF> background;
    if (info->dwFlags & SHCMBF_COLORBK) background = info->clrBk;
    // From here the bar owns menu, so the failure path below must not destroy it as well.
    auto bar = std::make_shared<CMenuBar>(info->hwndParent, std::move(buttons), menu, background);
    CMenuBarRegistry::Instance().Add(bar);
    if (!bar->Open(!(info->dwFlags & SHCMBF_HIDDEN))) {
        // Saved before Remove and set again after it, so that the caller sees the error of Open
        // whatever the cleanup does to the last error.
        DWORD error = GetLastError();
        CMenuBarRegistry::Instance().Remove(bar.get());
        SetLastError(error);
        return FALSE;
    }
    info->hwndMB = bar->Window();
    return TRUE;
}

extern "C" HWND SHFindMenuBar(HWND hwnd) {
    // The window is read again after the registry's lock is released, so the answer can be NULL
    // even when a bar was found.
    auto bar = CMenuBarRegistry::Instance().OfOwner(hwnd);
    return bar ? bar->Window() : nullptr;
}
