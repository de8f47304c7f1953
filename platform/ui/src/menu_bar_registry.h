// Internal: the soft-key bars of this process, by their windows and their owners.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "menu_bar.h"

namespace zep::ui {

class CMenuBarRegistry {
public:
    static CMenuBarRegistry& Instance();

    void Add(std::shared_ptr<CMenuBar> bar);
    // The bar's window is gone.
    void Remove(const CMenuBar* bar);
    // The bar of that window, nullptr when hwnd is no bar.
    std::shared_ptr<CMenuBar> OfWindow(HWND hwnd);
    // The newest bar serving owner, nullptr when it has none.
    std::shared_ptr<CMenuBar> OfOwner(HWND owner);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<CMenuBar>> bars_;
};

}  // namespace zep::ui
