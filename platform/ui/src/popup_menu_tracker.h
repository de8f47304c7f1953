// Internal: a popup menu open on the screen, with the thread's input while it is (see
// zep/menu.h for the keys and taps it takes).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "popup_menu_window.h"

namespace zep::ui {

struct CTrackOptions {
    // A soft key that dismisses the menu (the one that opened it), 0 for none.
    UINT closeKey = 0;
    // The first selectable item starts highlighted (a menu opened by a key).
    bool highlightFirst = false;
};

// The popup's place for TrackPopupMenuEx's point, alignment flags and area to avoid, kept on the
// screen.
RECT PlacePopup(SIZE size, int x, int y, UINT flags, const RECT* exclude);

class CMenuTracker {
public:
    CMenuTracker(HWND owner, CTrackOptions options);
    ~CMenuTracker();
    CMenuTracker(const CMenuTracker&) = delete;
    CMenuTracker& operator=(const CMenuTracker&) = delete;

    // Shows the menu at rect; false with the last error when it cannot be shown (a bad menu, or
    // another menu of the thread open already: ERROR_POPUP_ALREADY_ACTIVE).
    bool Open(HMENU menu, UINT flags, int x, int y, const RECT* exclude);
    // Runs until an item is chosen (its command) or the menu is dismissed (0).
    UINT Run();

private:
    bool OpenLevel(HMENU menu, const RECT& rect);
    void OpenCascade(std::size_t level, int index, bool highlightFirst);
    void CloseDeeperThan(std::size_t level);
    int LevelOf(HWND hwnd) const;
    // Acts on one of the thread's input messages; false for messages that are not input.
    bool TakeInput(const MSG& msg);
    void TakeKey(UINT vk);
    void TakeTap(UINT message, int level, POINT point);
    // Chooses the row (a popup row opens its popup).
    void Activate(std::size_t level, int index, bool byKey);
    void End(UINT command);

    HWND owner_;
    CTrackOptions options_;
    bool numbered_;
    bool active_ = false;  // holds the thread's one open menu
    std::vector<std::unique_ptr<CPopupMenuWindow>> levels_;
    // Closed levels are hidden and kept until the menu ends: a key the device posted to one of
    // them meanwhile still reaches the menu.
    std::vector<std::unique_ptr<CPopupMenuWindow>> closed_;
    HWND dismissedBy_ = nullptr;  // the window a dismissing tap went to
    bool done_ = false;
    UINT chosen_ = 0;
};

}  // namespace zep::ui
