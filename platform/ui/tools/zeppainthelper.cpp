// Test helper: the other process for the painting and input tests.
//
//   zeppainthelper DEVICE window TITLE X Y W H RRGGBB [topmost | menubar]
//
// Makes a visible top-level window at that rectangle whose class background is the colour, with
// a red child of 10 x 10 pixels at (W - 5, 4) that its parent cuts off, prints "ready" once
// both have painted, then one line per input message: "key VK" (WM_KEYDOWN), "up VK" (WM_KEYUP),
// "tap X Y WHO" (WM_LBUTTONDOWN; WHO is "top" or "child") and "hotkey ID". With menubar the
// window has soft-key bar 107 of the library zepmenuloc.dll and says "command ID" for each
// WM_COMMAND.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zep/aygshell.h"
#include "zep/device.h"
#include "zep/paint.h"
#include "zep/text.h"
#include "zep/windows.h"
#include "zep/winuser.h"

namespace {

HWND g_child = nullptr;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

LRESULT Report(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN: Say("key " + std::to_string(wParam)); return 0;
    case WM_KEYUP: Say("up " + std::to_string(wParam)); return 0;
    case WM_HOTKEY: Say("hotkey " + std::to_string(wParam)); return 0;
    case WM_COMMAND: Say("command " + std::to_string(LOWORD(wParam))); return 0;
    case WM_LBUTTONDOWN:
        Say("tap " + std::to_string(static_cast<SHORT>(LOWORD(lParam))) + " " +
            std::to_string(static_cast<SHORT>(HIWORD(lParam))) + (hwnd == g_child ? " child" : " top"));
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all{0, 0, 10, 10};
        FillRect(dc, &all, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return Report(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 9 || std::string(argv[2]) != "window") {
        std::fprintf(stderr, "usage: zeppainthelper DEVICE window TITLE X Y W H RRGGBB [topmost | menubar]\n");
        return 2;
    }
    zep::SetDeviceRoot(argv[1]);
    int x = std::atoi(argv[4]), y = std::atoi(argv[5]), w = std::atoi(argv[6]), h = std::atoi(argv[7]);
    unsigned long rgb = std::strtoul(argv[8], nullptr, 16);
    bool topmost = argc > 9 && std::string(argv[9]) == "topmost";
    bool menubar = argc > 9 && std::string(argv[9]) == "menubar";

    WNDCLASSW wc{};
    wc.lpfnWndProc = Report;
    wc.hbrBackground = CreateSolidBrush(RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)));
    wc.lpszClassName = u"ZepPaintTop";
    RegisterClassW(&wc);
    WNDCLASSW child{};
    child.lpfnWndProc = ChildProc;
    child.lpszClassName = u"ZepPaintChild";
    RegisterClassW(&child);

    std::u16string title = zep::Utf8ToWide(argv[3]);
    HWND top = CreateWindowExW(topmost ? WS_EX_TOPMOST : 0, u"ZepPaintTop", title.c_str(), WS_POPUP | WS_VISIBLE, x,
                               y, w, h, nullptr, nullptr, nullptr, nullptr);
    g_child = CreateWindowExW(0, u"ZepPaintChild", u"", WS_CHILD | WS_VISIBLE, w - 5, 4, 10, 10, top, nullptr,
                              nullptr, nullptr);
    if (!top || !g_child) return 1;
    if (menubar) {
        SHMENUBARINFO bar{};
        bar.cbSize = sizeof bar;
        bar.hwndParent = top;
        bar.nToolBarId = 107;
        bar.hInstRes = LoadLibraryW(u"zepmenuloc.dll");
        if (!bar.hInstRes || !SHCreateMenuBar(&bar)) return 1;
        UpdateWindow(bar.hwndMB);
    }
    UpdateWindow(top);
    Say("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
