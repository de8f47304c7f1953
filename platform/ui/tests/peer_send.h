// Messages from another process: a zepwindowhelper sends one to a window of this process by its
// title, while this thread serves it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "zep/testing/sync_child_process.h"
#include "zep/windows.h"

namespace zep::testing {

// What the helper prints: the answer of the window of that title to the message.
inline std::string SendFromPeer(const std::string& root, const std::string& title, UINT message, WPARAM wParam,
                                LPARAM lParam) {
    ChildProcess child(BinaryDir() + "/zepwindowhelper",
                       {root, "send", title, std::to_string(message), std::to_string(wParam), std::to_string(lParam)});
    std::atomic<bool> done{false};
    std::string line;
    std::thread reader([&] {
        line = child.ReadLine();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!done) child.Kill();
    reader.join();
    child.Wait();
    return line;
}

}  // namespace zep::testing
