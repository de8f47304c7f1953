// LoadMenuW: a menu and its popups from a module's menu resource.
#include "zep/menu.h"
#include "zep/resource.h"
#include "zep/winerror.h"

namespace {

UINT FlagsOf(const zep::MenuTemplateItem& item) {
    if (item.separator) return MF_SEPARATOR;
    return (item.grayed ? MF_GRAYED : 0) | (item.checked ? MF_CHECKED : 0);
}

// Appends the items to menu, making a popup for each popup item; false once one fails.
bool Fill(HMENU menu, const std::vector<zep::MenuTemplateItem>& items) {
    for (const auto& item : items) {
        if (!item.popup) {
            if (!AppendMenuW(menu, FlagsOf(item), item.id, item.text.c_str())) return false;
            continue;
        }
        HMENU popup = CreatePopupMenu();
        if (!Fill(popup, item.items) ||
            !AppendMenuW(menu, MF_POPUP | FlagsOf(item), reinterpret_cast<UINT_PTR>(popup), item.text.c_str())) {
            DestroyMenu(popup);
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    if (!name || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // resources have ids only
        return nullptr;
    }
    zep::MenuTemplate menuTemplate;
    if (!zep::LoadMenuTemplate(instance, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)),
                               &menuTemplate))
        return nullptr;
    HMENU menu = CreateMenu();
    if (!Fill(menu, menuTemplate.items)) {
        DWORD error = GetLastError();
        DestroyMenu(menu);
        SetLastError(error);
        return nullptr;
    }
    return menu;
}
