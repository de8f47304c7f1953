// Menus built in code: creation, items, their states, and destruction.
#include <algorithm>

#include "menu_table.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED;
constexpr UINT kCheckBits = MF_CHECKED | MFT_RADIOCHECK;
// What an item keeps of the flags it is made with.
constexpr UINT kItemBits = kStateBits | kCheckBits | MF_SEPARATOR | MF_POPUP;
// Lies outside both masks given to Exchange, so it cannot be mistaken for a previous state.
constexpr UINT kNoItem = 0xFFFFFFFFu;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The item an AppendMenuW / InsertMenuW makes, or nullopt with the last error.
std::optional<CMenuItem> MakeItem(CMenuTable& table, HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
    CMenuItem item;
    item.flags = flags & kItemBits;
    if (item.Separator()) {
        // A separator drops the other bits, MF_POPUP included, and keeps neither id nor text, so a
        // popup handle passed along with it is not taken over.
        item.flags = MF_SEPARATOR;
        return item;
    }
    if (text) item.text = text;
    if (!item.Popup()) {
        item.id = static_cast<UINT>(idNewItem);
        return item;
    }
    // For a popup item the id argument carries the handle of the menu to hold. If A already holds
    // B, adding A to B is refused, because Contains(A, B) is true; adding a menu to itself is
    // refused the same way. Without this the recursive searches and destruction could run in a
    // circle.
    auto popup = reinterpret_cast<HMENU>(idNewItem);
    CMenuObject* held = table.Find(popup);
    // A popup has one holder, and no menu may end up holding itself.
    if (!held || held->heldBy || table.Contains(popup, menu)) {
        SetLastError(held ? ERROR_INVALID_PARAMETER : ERROR_INVALID_MENU_HANDLE);
        return std::nullopt;
    }
    item.popup = popup;
    return item;
}

// Without a position the item goes to the end. By position, a place past the end is cut to the
// end: 9 in a menu of 3 items becomes 3. By command, the item may land in a nested popup, so
// target and not menu is what the later steps work on. The lock is held throughout, which keeps
// the place found valid until the insertion.
BOOL Insert(HMENU menu, std::optional<UINT> position, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    HMENU target = menu;
    std::size_t at = 0;
    if (!table.Find(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    if (!position) {
        at = table.Find(menu)->items.size();
    } else if (flags & MF_BYPOSITION) {
        at = std::min<std::size_t>(*position, table.Find(menu)->items.size());
    } else {
        // Before the item of that command, in whichever popup holds it.
        auto place = table.Locate(menu, *position, flags);
        if (!place) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
        target = place->menu;
        at = place->index;
    }
    // The circle check needs target, the menu that will really hold the item. A refusal returns
    // before anything in the table has changed.
    auto item = MakeItem(table, target, flags, idNewItem, text);
    if (!item) return FALSE;
    // Must come before the item is moved from below. It marks the popup as taken, so a second
    // holder is refused, and lets Destroy find the item to drop.
    if (item->popup) table.Find(item->popup)->heldBy = target;
    CMenuObject* object = table.Find(target);
    object->items.insert(object->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(*item));
    return TRUE;
}

BOOL Take(HMENU menu, UINT position, UINT flags, bool destroyPopup) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    if (!table.Find(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    auto place = table.Locate(menu, position, flags);
    if (!place) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    // Copied because the erase below ends the original, while its popup handle is still needed.
    CMenuItem item = place->object->items[place->index];
    place->object->items.erase(place->object->items.begin() + static_cast<std::ptrdiff_t>(place->index));
    // Only a search by position can arrive here with a popup, since Locate passes over popup items
    // when it looks for a command. A popup that is kept gets heldBy cleared; otherwise MakeItem
    // would refuse to attach it anywhere again, and its later destruction would look for a holder.
    if (item.popup) {
        if (destroyPopup) {
            table.Destroy(item.popup);
        } else if (CMenuObject* popup = table.Find(item.popup)) {
            popup->heldBy = nullptr;
        }
    }
    return TRUE;
}

// Changes the bits of mask of one item to those of value; answers the previous ones, or kNoItem.
UINT Exchange(HMENU menu, UINT item, UINT flags, UINT mask, UINT value) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    if (!table.Find(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return kNoItem;
    }
    auto place = table.Locate(menu, item, flags);
    if (!place) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return kNoItem;
    }
    UINT& bits = place->object->items[place->index].flags;
    UINT previous = bits & mask;
    // The callers pass one argument as both flags and value. With MF_BYPOSITION | MF_GRAYED, the
    // first bit steers Locate and the mask keeps it out of the item, so only the gray state is
    // stored.
    bits = (bits & ~mask) | (value & mask);
    return previous;
}

}  // namespace
}  // namespace zep::ui

using namespace zep::ui;

extern "C" HMENU CreateMenu() {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    return table.Add(false);
}

extern "C" HMENU CreatePopupMenu() {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    return table.Add(true);
}

extern "C" BOOL DestroyMenu(HMENU menu) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    // Destroy silently ignores an unknown handle, so this test is what makes a second DestroyMenu
    // of the same handle fail.
    if (!table.Find(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    table.Destroy(menu);
    return TRUE;
}

extern "C" BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
    return Insert(menu, std::nullopt, flags & ~MF_BYPOSITION, idNewItem, text);
}

extern "C" BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
    return Insert(menu, position, flags, idNewItem, text);
}

// A popup taken out this way stays in the table with no holder, and the caller has to destroy it
// or attach it again.
extern "C" BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Take(menu, position, flags, false); }

extern "C" BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Take(menu, position, flags, true); }

extern "C" HMENU GetSubMenu(HMENU menu, int position) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    CMenuObject* object = table.Find(menu);
    if (!object) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    // A place out of range gives NULL without touching the last error, and so does an item that is
    // no popup; only a bad handle sets it.
    if (position < 0 || static_cast<std::size_t>(position) >= object->items.size()) return nullptr;
    return object->items[static_cast<std::size_t>(position)].popup;
}

extern "C" int GetMenuItemCount(HMENU menu) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    CMenuObject* object = table.Find(menu);
    if (!object) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(object->items.size());
}

extern "C" UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    // MF_ENABLED is 0, so passing it clears both the grayed and the disabled bit.
    return Exchange(menu, item, enable, kStateBits, enable);
}

extern "C" DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    // The mask leaves MFT_RADIOCHECK alone, so an item marked by CheckMenuRadioItem keeps its
    // radio style when it is unchecked here.
    return Exchange(menu, item, check, MF_CHECKED, check);
}

extern "C" BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    auto& table = CMenuTable::Instance();
    std::lock_guard lock(table.Mutex());
    if (!table.Find(menu)) return Fail(ERROR_INVALID_MENU_HANDLE);
    // By command, each search may end in a different popup, which is why the objects are compared
    // below and not just the indexes.
    auto from = table.Locate(menu, first, flags);
    auto to = table.Locate(menu, last, flags);
    auto mark = table.Locate(menu, check, flags);
    // One group: all three in one menu, the checked one between the others.
    if (!from || !to || !mark || from->object != to->object || mark->object != from->object ||
        from->index > to->index || mark->index < from->index || mark->index > to->index)
        return Fail(ERROR_MENU_ITEM_NOT_FOUND);
    // Both ends are included. With places 2 to 5 and 3 as the mark, items 2, 4 and 5 lose both
    // check bits and item 3 ends with both set.
    for (std::size_t i = from->index; i <= to->index; ++i) {
        UINT& bits = from->object->items[i].flags;
        bits &= ~kCheckBits;
        if (i == mark->index) bits |= kCheckBits;
    }
    return TRUE;
}
