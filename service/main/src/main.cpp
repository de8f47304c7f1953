// ZEPMain7: the resident service. One process per device; a second start hands its command word
// to the running one.
#include <memory>

#include "main_window.h"
#include "single_instance.h"
#include "window_messages.h"
#include "zep/process.h"

namespace zep::service {

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    CSingleInstance single;
    UINT message = 0;
    if (!single.CheckSingleInstance(commandLine, &message)) return 0;
    CProtectionService* service = GetService();

    WNDCLASSW wc{};
    wc.hInstance = instance;
    wc.lpszClassName = kMainWindowTitle;
    zep::CWindow::RegisterWindowClass(wc);
    auto window = std::make_unique<CMainSystemWnd>(service);
    HWND hwnd = window->Create(kMainWindowTitle, nullptr, nullptr, kMainWindowTitle, WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    ShowWindow(hwnd, SW_SHOW);
    if (message) {
        LRESULT result = SendMessageW(hwnd, message, 0, 0);
        if (result != 0) PostQuitMessage(static_cast<int>(result));
    }
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

    window.reset();
    DestroyService();
    return 0;
}

}  // namespace zep::service

int main() {
    // The registered messages exist before the window does.
    zep::service::Messages();
    return zep::service::WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
}
