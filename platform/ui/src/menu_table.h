// Internal: the menus of this process. Every menu lives in one table under one lock; a handle
// is a serial number with a tag, looked up on every use, so a destroyed menu's handle is refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zep/menu.h"

namespace zep::ui {

struct CMenuItem {
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MFT_RADIOCHECK, MF_SEPARATOR, MF_POPUP
    UINT id = 0;
    HMENU popup = nullptr;  // with MF_POPUP: held (owned) by this menu
    std::u16string text;

    bool Separator() const { return (flags & MF_SEPARATOR) != 0; }
    bool Popup() const { return (flags & MF_POPUP) != 0; }
    // Can be chosen (or, for a popup item, opened).
    bool Selectable() const { return !Separator() && !(flags & (MF_GRAYED | MF_DISABLED)); }
};

struct CMenuObject {
    bool popup = false;
    HMENU heldBy = nullptr;  // the menu whose item holds this popup
    std::vector<CMenuItem> items;
};

// Where an item is: its menu and its place there.
struct CMenuPlace {
    HMENU menu = nullptr;
    CMenuObject* object = nullptr;
    std::size_t index = 0;
};

class CMenuTable {
public:
    static CMenuTable& Instance();

    std::mutex& Mutex() { return mutex_; }

    // Under Mutex():
    HMENU Add(bool popup);
    CMenuObject* Find(HMENU menu);
    // Forgets the menu and, depth first, every popup it holds; its holder loses the item.
    void Destroy(HMENU menu);
    // The item named by place (MF_BYPOSITION in flags) or by command, searched depth first.
    std::optional<CMenuPlace> Locate(HMENU menu, UINT item, UINT flags);
    // True when candidate is menu or holds it, however deep.
    bool Contains(HMENU candidate, HMENU menu);

    // Takes the lock itself: a copy of the menu's items (nullopt for a bad handle).
    std::optional<std::vector<CMenuItem>> Items(HMENU menu);

private:
    void DestroyLocked(HMENU menu, bool detach);

    std::mutex mutex_;
    std::map<HMENU, std::unique_ptr<CMenuObject>> menus_;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace zep::ui
