// The device's keys on their way to the frontmost window: its soft-key bar takes the soft keys
// and the keys it was told to take over.
#include "display_hooks.h"
#include "menu_bar_registry.h"

namespace zep::ui {

bool SoftKeyBarTakesKey(HWND frontmost, UINT vk) {
    auto& registry = CMenuBarRegistry::Instance();
    auto bar = registry.OfWindow(frontmost);
    if (!bar) bar = registry.OfOwner(frontmost);
    if (!bar || !IsWindowVisible(bar->Window())) return false;
    return bar->TakeKey(vk);
}

}  // namespace zep::ui
