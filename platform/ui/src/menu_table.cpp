/*
 * Maps handles to menu objects; a popup is an entry of its own, linked both ways through its item
 * in the holder and its heldBy. Find, Locate, Contains and Destroy take no lock and count on the
 * caller holding Mutex(), while Items locks by itself and must not be called with it held. Object
 * pointers are good only under that lock and until their menu is destroyed.
 */
#include "menu_table.h"

namespace zep::ui {

namespace {

// Menu handles stand apart from every other kind of handle of the layer.
constexpr std::uint64_t kMenuTag = 0x5A4D454E00000000ull;  // "ZMEN"

}  // namespace

CMenuTable& CMenuTable::Instance() {
    static auto* table = new CMenuTable;  // lives until exit: menus may be used by late destructors
    return *table;
}

HMENU CMenuTable::Add(bool popup) {
    // The tag fills the upper 32 bits and the serial the lower: serial 1 gives 0x5A4D454E00000001.
    HMENU handle = reinterpret_cast<HMENU>(kMenuTag | (nextSerial_++ & 0xFFFFFFFFull));
    auto object = std::make_unique<CMenuObject>();
    object->popup = popup;
    menus_[handle] = std::move(object);
    return handle;
}

CMenuObject* CMenuTable::Find(HMENU menu) {
    auto it = menus_.find(menu);
    return it == menus_.end() ? nullptr : it->second.get();
}

void CMenuTable::Destroy(HMENU menu) { DestroyLocked(menu, true); }

void CMenuTable::DestroyLocked(HMENU menu, bool detach) {
    auto it = menus_.find(menu);
    if (it == menus_.end()) return;
    // The local pointer keeps the object alive after its entry is erased, so its items can still
    // be walked below. Nested popups pass detach as false because their holder has already left
    // the table.
    std::unique_ptr<CMenuObject> object = std::move(it->second);
    menus_.erase(it);
    // A popup destroyed by itself leaves no item in its holder that names a dead handle.
    if (detach && object->heldBy)
        if (CMenuObject* holder = Find(object->heldBy))
            std::erase_if(holder->items, [menu](const CMenuItem& item) { return item.popup == menu; });
    for (const CMenuItem& item : object->items)
        if (item.popup) DestroyLocked(item.popup, false);
}

std::optional<CMenuPlace> CMenuTable::Locate(HMENU menu, UINT item, UINT flags) {
    CMenuObject* object = Find(menu);
    if (!object) return std::nullopt;
    if (flags & MF_BYPOSITION) {
        if (item >= object->items.size()) return std::nullopt;
        return CMenuPlace{menu, object, item};
    }
    for (std::size_t i = 0; i < object->items.size(); ++i) {
        const CMenuItem& candidate = object->items[i];
        // A popup item never matches by command; its contents are searched in its place. If an id
        // occurs twice, the first one met depth first wins.
        if (candidate.Popup()) {
            if (auto inner = Locate(candidate.popup, item, flags)) return inner;
        } else if (!candidate.Separator() && candidate.id == item) {
            return CMenuPlace{menu, object, i};
        }
    }
    return std::nullopt;
}

bool CMenuTable::Contains(HMENU candidate, HMENU menu) {
    if (candidate == menu) return true;
    CMenuObject* object = Find(candidate);
    if (!object) return false;
    for (const CMenuItem& item : object->items)
        if (item.popup && Contains(item.popup, menu)) return true;
    return false;
}

std::optional<std::vector<CMenuItem>> CMenuTable::Items(HMENU menu) {
    std::lock_guard lock(mutex_);
    CMenuObject* object = Find(menu);
    if (!object) return std::nullopt;
    return object->items;
}

}  // namespace zep::ui
