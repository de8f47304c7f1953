// The main window's handlers: start, the GUI and its questions, the tray icon.
#include "main_window.h"

#include <atomic>

#include "scan_event_target.h"
#include "sdk_events.h"
#include "sdk_proxy.h"
#include "window_messages.h"
#include "zep/module.h"
#include "zep/objbase.h"
#include "zep/store/path_settings.h"

namespace zep::service {
namespace {

// Handles the messages of the service's hidden window and owns the GUI library with its window.
// ProcessWindowMessage first drops foreign messages that TakenFromOutside does not list, then
// passes the rest to the handlers or the service. RaiseGui loads the library, takes scanner and
// antispam references and opens the window; CloseGui undoes this in one go. The two question
// handlers load the library for themselves and reset DialogSlot afterwards, the slot by which a
// raise finds an open dialog or lock screen.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

HWND& DialogSlot() {
    static HWND slot = nullptr;
    return slot;
}

// Compares ASCII letters without case and treats both slashes as equal: for folder "\App\",
// "/app/gui.dll" passes, while "\App\sub\gui.dll" fails on the separator left in its name. An
// empty folder matches nothing.
bool IsFileInFolder(const WCHAR* path, const std::u16string& folder) {
    if (!path || folder.empty()) return false;
    std::u16string_view p(path);
    if (p.size() <= folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (IsSeparator(folder[i]) ? !IsSeparator(p[i]) : Lower(folder[i]) != Lower(p[i])) return false;
    }
    std::u16string_view name = p.substr(folder.size());
    for (char16_t c : name)
        if (IsSeparator(c)) return false;
    return name != u"." && name != u"..";
}

CMainSystemWnd::~CMainSystemWnd() {
    // The service outlives this window in WinMain, so it must not keep a pointer to it.
    if (service_) service_->SetTrayOwner(nullptr);
}

bool CMainSystemWnd::TakenFromOutside(UINT message) const {
    const RegisteredMessages& m = Messages();
    // Only the raise, the schedule, WM_CLOSE and the tray's own tap carry no pointer.
    return message == m.riseGui || message == m.scheduler || message == WM_CLOSE || message == WM_TRAY_NOTIFY;
}

// An if chain, since the registered message numbers are known just at run time and cannot be case
// labels. FALSE marks a message as not handled here.
BOOL CMainSystemWnd::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    const RegisteredMessages& m = Messages();
    result = 0;
    if (zep::MessageFromOtherProcess() && !TakenFromOutside(message)) return TRUE;  // refused: answered 0
    if (message == WM_CREATE) {
        OnCreate();
    } else if (message == WM_ACTIVATE) {
        // WinMain shows the window once at start; it hides itself again as soon as it is
        // activated.
        ShowWindow(hwnd, SW_HIDE);
    } else if (message == WM_TRAY_NOTIFY) {
        if (wParam == kTrayIconId && lParam == WM_LBUTTONDOWN) RaiseGui();
    } else if (message == WM_CLOSE) {
        // Consumed: the service stays resident.
    } else if (message == WM_GUI_DESTROYED) {
        CloseGui();
        OnAppExit();
    } else if (message == m.continueFullScan) {
        // wParam carries a token instead of a pointer, so a task no longer found is skipped.
        auto* task = static_cast<CScanEventTarget*>(
            LookupObjectToken(TokenKind::ScanTask, static_cast<DWORD>(wParam)));
        if (task) task->OnEvent(-1, -2, 0, 0);
    } else if (message == m.riseGui) {
        result = RaiseGui();
    } else if (message == m.guiClosed) {
        guiWindow_ = nullptr;
        PostMessageW(hwnd, WM_COMMAND, ID_APP_EXIT, 0);
    } else if (message == m.guiRiseDid) {
        result = OnRiseDisinfectDialog(wParam, lParam);
    } else if (message == m.guiSmsDlg) {
        result = OnSmsDialog(wParam, lParam);
    } else if (message == m.scheduler) {
        service_->RunScheduledTasks();
    } else if (message == m.taskFinished) {
        service_->OnTaskFinished(reinterpret_cast<CTask*>(wParam), 0);
    } else if (message == WM_COMMAND && (wParam & 0xFFFF) == ID_APP_EXIT) {
        OnAppExit();
    } else {
        return FALSE;
    }
    return TRUE;
}

void CMainSystemWnd::OnCreate() {
    resources_.Init(GetModuleHandleW(nullptr), u"zepphone_loc.dll");
    // The icon and the owner must be in place before StartService, because ShowTrayIcon refuses
    // without an icon.
    trayIcon_ = resources_.LoadIcon(kTrayIconId);
    service_->SetTrayOwner(this);
    service_->StartService(Handle());
}

BOOL CMainSystemWnd::ShowTrayIcon(DWORD message, UINT id) {
    if (!trayIcon_) return FALSE;
    NOTIFYICONDATAW data{};
    data.cbSize = 152;
    data.hWnd = Handle();
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon = trayIcon_;
    return Shell_NotifyIcon(message, &data);
}

HMODULE CMainSystemWnd::LoadGuiLibrary() {
    PathSettings paths{};
    service_->GetSetting(SECTION_PATHS, &paths, nullptr);
    const WCHAR* path = paths.paths[PATH_GUI_LIBRARY].path;
    // Clears the error first, so NULL with error 0 points to a path outside the folder and not to
    // a failed load. Unread settings leave the path empty, which is refused the same way.
    SetLastError(0);
    if (!IsFileInFolder(path, service_->Folder())) return nullptr;
    return LoadLibraryW(path);
}

HWND CMainSystemWnd::SlotWindow() const { return std::atomic_ref<HWND>(DialogSlot()).load(); }

void CMainSystemWnd::GiveSlotBack() {
    // A question over the lock screen hands the slot back to the lock, never to nobody.
    std::atomic_ref<HWND>(DialogSlot()).store(service_->DeviceLock().Window());
}

// Returns 0 when something was raised or a lock is in force, -1 when the GUI library or its entry
// is missing. The difference matters at start: WinMain quits the process when its first message
// answers nonzero.
LRESULT CMainSystemWnd::RaiseGui() {
    // While a lock is in force nothing opens over it: a raise brings the lock to the front.
    CDeviceLock& lock = service_->DeviceLock();
    if (lock.InForce()) {
        if (HWND screen = lock.Window()) PostMessageW(screen, WM_COMMAND, ID_RAISE_DIALOG, 0);
        return 0;
    }
    // A slot may be handed back a lock window that went meanwhile: only a live dialog is raised.
    if (HWND dialog = SlotWindow(); dialog && IsWindow(dialog)) {
        PostMessageW(dialog, WM_COMMAND, ID_RAISE_DIALOG, 0);
        return 0;
    }
    if (!guiWindow_) {
        if (!guiLibrary_) {
            guiLibrary_ = LoadGuiLibrary();
            if (!guiLibrary_) return -1;
        }
        auto getPlugin = reinterpret_cast<GetPluginProc>(GetProcAddressW(guiLibrary_, u"GetPlugin"));
        if (!getPlugin) return -1;  // as a library that does not load
        HRESULT scanner = CZEPSdkProxy::LoadScanner(service_->Folder().c_str(), &OnSdkEvent, kServiceContext);
        service_->SetScannerLoadResult(scanner);
        // A count and not a flag: after guiClosed, or a GetPlugin that gave NULL, the next raise
        // takes another reference. Two such raises leave 2, and CloseGui releases both.
        if (scanner == S_OK) ++guiScannerRefs_;
        bool antispam = false;
        CZEPSdkProxy::LoadAntispam(service_->Folder().c_str(), &OnSdkEvent, kServiceContext, &antispam);
        if (antispam) ++guiAntispamRefs_;
        guiWindow_ = getPlugin(service_, Handle());
    }
    // On Windows CE the low bit set in the handle also brings windows owned by the GUI forward.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(guiWindow_) | 1));
    return 0;
}

void CMainSystemWnd::CloseGui() {
    if (!guiWindow_) return;
    // A nonzero answer means the GUI refuses to close, and everything stays loaded. The library is
    // freed only after its window has gone, since the window's code lies in it.
    if (SendMessageW(guiWindow_, WM_CLOSE, CLOSE_FROM_HOST, 0) != 0) return;
    FreeLibrary(guiLibrary_);
    guiLibrary_ = nullptr;
    guiWindow_ = nullptr;
    for (; guiScannerRefs_ > 0; --guiScannerRefs_) CZEPSdkProxy::ReleaseScanner();
    for (; guiAntispamRefs_ > 0; --guiAntispamRefs_) CZEPSdkProxy::ReleaseAntispam();
}

// Both parameters are pointers into this process, which is why the message is refused from others.
// -1 means the question could not be asked; otherwise the dialog's own answer is returned.
LRESULT CMainSystemWnd::OnRiseDisinfectDialog(WPARAM object, LPARAM detection) {
    HMODULE library = LoadGuiLibrary();
    if (!library) return -1;
    LRESULT result = -1;
    if (auto show = reinterpret_cast<ShowDisinfectDialogProc>(GetProcAddressW(library, u"ShowDisinfectDialog"))) {
        result = show(reinterpret_cast<const WCHAR*>(object), 0, reinterpret_cast<const WCHAR*>(detection), nullptr,
                      &DialogSlot());
        GiveSlotBack();
    }
    FreeLibrary(library);
    return result;
}

LRESULT CMainSystemWnd::OnSmsDialog(WPARAM sender, LPARAM text) {
    HMODULE library = LoadGuiLibrary();
    if (!library) return -1;
    LRESULT result = -1;
    if (auto show = reinterpret_cast<ShowSmsDialogProc>(GetProcAddressW(library, u"ShowSMSDialog"))) {
        result = show(reinterpret_cast<const WCHAR*>(sender), 0, reinterpret_cast<const WCHAR*>(text), nullptr);
        GiveSlotBack();
    }
    // Gives back just this call's load; a GUI opened by RaiseGui holds its own and keeps running.
    FreeLibrary(library);
    return result;
}

}  // namespace zep::service
