// For the menu tests: a thread that drives a popup menu (keys and taps, as the device's input
// arrives) while the test's thread is inside the menu's loop, and the places of a popup's rows.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zep/input.h"
#include "zep/menu.h"
#include "zep/sync.h"
#include "zep/testing/golden_screen.h"
#include "zep/timeapi.h"

namespace zep::testing {

inline constexpr char16_t kPopupClass[] = u"ZepMenuPopup";

// The front-most popup menu once it is on the screen and is not `other`, and its thread is
// back in the menu's loop (which alone answers the message sent to it); NULL after 5 s.
inline HWND WaitForPopup(HWND other = nullptr) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
        HWND popup = FindWindowW(kPopupClass, nullptr);
        if (popup && popup != other && IsWindowVisible(popup)) {
            SendMessageW(popup, WM_NULL, 0, 0);
            return popup;
        }
        Sleep(2);
    }
    return nullptr;
}

// The centre of row `index` of a popup at 96 dots per inch: rows 22 pixels high, separators 7,
// inside a border of 1.
inline POINT RowCentre(HWND popup, const std::vector<bool>& separators, std::size_t index) {
    RECT rect{0, 0, 0, 0};
    GetWindowRect(popup, &rect);
    LONG y = rect.top + 1;
    for (std::size_t i = 0; i < index; ++i) y += separators[i] ? 7 : 22;
    return {(rect.left + rect.right) / 2, y + (separators[index] ? 3 : 11)};
}

// Runs steps on its own thread once a popup is open; joins when it goes.
class CMenuDriver {
public:
    explicit CMenuDriver(std::function<void(HWND popup)> steps)
        : thread_([steps = std::move(steps)] {
              HWND popup = WaitForPopup();
              if (!popup) {
                  ADD_FAILURE() << "no popup menu came";
                  zep::PressKey(VK_TBACK);
                  return;
              }
              steps(popup);
          }) {}
    ~CMenuDriver() { thread_.join(); }
    CMenuDriver(const CMenuDriver&) = delete;
    CMenuDriver& operator=(const CMenuDriver&) = delete;

private:
    std::thread thread_;
};

// Compares the screen with golden/NAME beside these tests, within 0.2% of its pixels: little
// enough that a control gone missing shows.
inline void ExpectScreenAsGolden(const std::string& name) {
    const std::string path = (std::filesystem::path(__FILE__).parent_path() / "golden" / name).string();
    ExpectScreenMatchesGolden(path, {40, 0.002});
}

inline void PressKeys(const std::vector<UINT>& keys) {
    for (UINT vk : keys) EXPECT_TRUE(zep::PressKey(vk)) << vk;
}

// Lets a driver wait until a window's thread has handled the keys pressed so far: the window's
// procedure hands every message to Take.
class CQueueSettler {
public:
    static constexpr UINT kMessage = WM_APP + 7;

    bool Take(UINT message) {
        if (message != kMessage) return false;
        done_ = true;
        return true;
    }
    // A key takes three rounds through the queue: the device's key, its WM_KEYDOWN, and the
    // repaint it causes; each round waits for a message posted behind the last.
    void Settle(HWND window) {
        for (int round = 0; round < 3; ++round) {
            done_ = false;
            PostMessageW(window, kMessage, 0, 0);
            for (int i = 0; i < 2500 && !done_; ++i) Sleep(2);
            EXPECT_TRUE(done_.load());
        }
    }

private:
    std::atomic<bool> done_{false};
};

}  // namespace zep::testing
