/*
 * Keeps shared references to soft-key bars in the order they were added, behind one mutex, and
 * finds them by window or by owner. A lookup hands out its own reference, so the bar stays alive
 * for the caller even if another thread removes it meanwhile.
 */
#include "menu_bar_registry.h"

#include <algorithm>

namespace zep::ui {

CMenuBarRegistry& CMenuBarRegistry::Instance() {
    static auto* registry = new CMenuBarRegistry;  // lives until exit, as the windows do
    return *registry;
}

void CMenuBarRegistry::Add(std::shared_ptr<CMenuBar> bar) {
    std::lock_guard lock(mutex_);
    bars_.push_back(std::move(bar));
}

void CMenuBarRegistry::Remove(const CMenuBar* bar) {
    std::shared_ptr<CMenuBar> gone;  // released after the lock: its menu goes with it
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(bars_.begin(), bars_.end(), [bar](const auto& b) { return b.get() == bar; });
        if (it == bars_.end()) return;
        gone = std::move(*it);
        bars_.erase(it);
    }
}

std::shared_ptr<CMenuBar> CMenuBarRegistry::OfWindow(HWND hwnd) {
    std::lock_guard lock(mutex_);
    for (const auto& bar : bars_)
        if (hwnd && bar->Window() == hwnd) return bar;
    return nullptr;
}

std::shared_ptr<CMenuBar> CMenuBarRegistry::OfOwner(HWND owner) {
    std::lock_guard lock(mutex_);
    // Walks from the newest back and skips bars whose window is NULL, so an older bar of the same
    // owner answers again once the newer one's window is gone.
    for (auto it = bars_.rbegin(); it != bars_.rend(); ++it)
        if (owner && (*it)->Owner() == owner && (*it)->Window()) return *it;
    return nullptr;
}

}  // namespace zep::ui
