// Test helper: the other process for the layer's window tests, and a stand-in of the resident
// service's window protocol.
//
//   zepwindowhelper DEVICE register NAME...       print the registered id of each name
//   zepwindowhelper DEVICE window TITLE           make a top-level window, print "ready", then one
//                                                 line "MSG WPARAM LPARAM FOREIGN" per message it
//                                                 gets at WM_USER or above; SendMessageW is
//                                                 answered with WPARAM + LPARAM, except
//                                                 WM_USER + 9, which sends WM_USER + 10 to the
//                                                 window WPARAM and answers its answer + 1
//   zepwindowhelper DEVICE post TITLE MSG WP LP   post to the window TITLE (exit 1: not found)
//   zepwindowhelper DEVICE send TITLE MSG WP LP   send and print the answer (exit 1: not found)
//   zepwindowhelper DEVICE service [WORD]         the service: single instance by the mutex
//                                                 "Global\ZTMobile60", a hidden window
//                                                 "ZEPMainSystemWnd", its registered messages and
//                                                 tray icon 101; a second instance posts its
//                                                 command word ("gui", "AppRunAtTime") and ends.
//                                                 Prints "ready", then one line per handled
//                                                 message: "risegui", "scheduler", "tray",
//                                                 "close-ignored", "refused MSG".
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zep/window.h"
#include "zep/windows.h"
#include "zep/winuser.h"

namespace {

constexpr UINT WM_TRAY_NOTIFY = 3025;
constexpr UINT kTrayIconId = 101;

std::u16string Wide(const char* text) { return zep::Utf8ToWide(text); }

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

int RunLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// -- window: reports what reaches it -----------------------------------------------------------

class CEchoWindow : public zep::CWindow {
public:
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message < WM_USER) return FALSE;
        Say("%u %llu %lld %d", message, static_cast<unsigned long long>(wParam), static_cast<long long>(lParam),
            zep::MessageFromOtherProcess() ? 1 : 0);
        if (message == WM_USER + 9)
            result = SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 10, 0, 0) + 1;
        else
            result = static_cast<LRESULT>(wParam) + lParam;
        return TRUE;
    }
};

int RunWindow(const char* title) {
    WNDCLASSW wc {};
    wc.lpszClassName = u"ZepEchoWindow";
    if (!zep::CWindow::RegisterWindowClass(wc)) return 3;
    CEchoWindow window;
    if (!window.Create(u"ZepEchoWindow", nullptr, nullptr, Wide(title).c_str(), WS_OVERLAPPED)) return 3;
    Say("ready");
    return RunLoop();
}

UINT MessageOf(const char* word) {
    char* end = nullptr;
    unsigned long number = std::strtoul(word, &end, 0);
    if (end != word && *end == 0) return static_cast<UINT>(number);
    return RegisterWindowMessageW(Wide(word).c_str());
}

int PostOrSend(bool send, int argc, char** argv) {
    if (argc < 4) return 2;
    HWND target = FindWindowW(nullptr, Wide(argv[0]).c_str());
    if (!target) return 1;
    UINT message = MessageOf(argv[1]);
    WPARAM wParam = std::strtoull(argv[2], nullptr, 0);
    LPARAM lParam = std::strtoll(argv[3], nullptr, 0);
    if (send) {
        Say("%lld", static_cast<long long>(SendMessageW(target, message, wParam, lParam)));
        return 0;
    }
    return PostMessageW(target, message, wParam, lParam) ? 0 : 4;
}

// -- service: the resident service's window protocol -------------------------------------------

struct CRegistered {
    UINT riseGui = RegisterWindowMessageW(u"ZEP55_MSG_RISEGUI");
    UINT scheduler = RegisterWindowMessageW(u"ZEP55_MSG_SCHEDULER");
    UINT taskFinished = RegisterWindowMessageW(u"ZEP55_MSG_TASKFINISHED");
    UINT continueFullScan = RegisterWindowMessageW(u"ZEP60_MSG_CONTINUE_FULLSCAN");
    UINT riseDisinfect = RegisterWindowMessageW(u"ZEP55_MSG_GUI_RISEDID");
    UINT smsDialog = RegisterWindowMessageW(u"ZEP60_MSG_GUI_SMSDLG");
    UINT guiClosed = RegisterWindowMessageW(u"ZEP55_MSG_GUI_CLOSED");
};

class CServiceWindow : public zep::CWindow {
public:
    explicit CServiceWindow(const CRegistered& ids) : ids_(ids) {}

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        result = 0;
        // From outside only the raise, the scheduler and WM_CLOSE: every other message may carry
        // pointers of this process.
        if (zep::MessageFromOtherProcess() && message != ids_.riseGui && message != ids_.scheduler &&
            message != WM_CLOSE) {
            Say("refused %u", message);
            return TRUE;
        }
        if (message == WM_ACTIVATE) {
            ShowWindow(hwnd, SW_HIDE);
            return TRUE;
        }
        if (message == WM_TRAY_NOTIFY) {
            if (wParam == kTrayIconId && lParam == WM_LBUTTONDOWN) Say("tray");
            return TRUE;
        }
        if (message == WM_CLOSE) {
            Say("close-ignored");
            return TRUE;
        }
        if (message == ids_.riseGui) {
            Say("risegui");
            return TRUE;
        }
        if (message == ids_.scheduler) {
            Say("scheduler");
            return TRUE;
        }
        return FALSE;
    }

private:
    const CRegistered& ids_;
};

int RunService(const char* word) {
    static const CRegistered ids;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Global\\ZTMobile60");
    bool first = true;
    if (mutex && WaitForSingleObject(mutex, 10) == WAIT_TIMEOUT) {
        CloseHandle(mutex);
        first = false;
    }
    UINT command = 0;
    if (std::strcmp(word, "gui") == 0) command = ids.riseGui;
    if (std::strcmp(word, "AppRunAtTime") == 0) command = ids.scheduler;
    if (HWND running = FindWindowW(nullptr, u"ZEPMainSystemWnd"); running && command)
        PostMessageW(running, command, 0, 0);
    if (!first) return 0;

    WNDCLASSW wc {};
    wc.lpszClassName = u"ZEPMainSystemWndClass";
    zep::CWindow::RegisterWindowClass(wc);
    CServiceWindow window(ids);
    HWND hwnd = window.Create(u"ZEPMainSystemWndClass", nullptr, nullptr, u"ZEPMainSystemWnd",
                              WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    if (!hwnd) return 3;
    ShowWindow(hwnd, SW_SHOW);
    NOTIFYICONDATAW icon {};
    icon.cbSize = 152;
    icon.hWnd = hwnd;
    icon.uID = kTrayIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON;
    icon.uCallbackMessage = WM_TRAY_NOTIFY;
    icon.hIcon = reinterpret_cast<HICON>(1);
    if (!Shell_NotifyIcon(NIM_ADD, &icon)) return 3;
    Say("ready %s", IsWindowVisible(hwnd) ? "visible" : "hidden");
    if (command) SendMessageW(hwnd, command, 0, 0);
    return RunLoop();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    zep::SetDeviceRoot(argv[1]);
    std::string verb = argv[2];
    if (verb == "register") {
        for (int i = 3; i < argc; ++i) Say("%u", RegisterWindowMessageW(Wide(argv[i]).c_str()));
        return 0;
    }
    if (verb == "window" && argc >= 4) return RunWindow(argv[3]);
    if (verb == "post") return PostOrSend(false, argc - 3, argv + 3);
    if (verb == "send") return PostOrSend(true, argc - 3, argv + 3);
    if (verb == "service") return RunService(argc >= 4 ? argv[3] : "");
    return 2;
}
