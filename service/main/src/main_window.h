// CMainSystemWnd: the service's hidden top-level window "ZEPMainSystemWnd". Its registered
// messages raise the GUI, run the schedule, continue and finish tasks and ask the user; the
// messages with pointer parameters are taken only from the service's own process.
#pragma once

#include "protection_service.h"
#include "zep/resources/resource_lib.h"
#include "zep/window.h"

namespace zep::service {

// The GUI library's entries.
using GetPluginProc = HWND (*)(IAppHost* host, HWND owner);
using ShowDisinfectDialogProc = int (*)(const WCHAR* object, int reserved, const WCHAR* detection, HWND parent,
                                        HWND* dialogSlot);
using ShowSmsDialogProc = int (*)(const WCHAR* sender, int reserved, const WCHAR* text, HWND parent);

// True when path names a file directly inside folder (which ends with its separator).
bool IsFileInFolder(const WCHAR* path, const std::u16string& folder);

class CMainSystemWnd final : public zep::CWindow, public CTrayIconOwner {
public:
    explicit CMainSystemWnd(CProtectionService* service) : service_(service) {}
    ~CMainSystemWnd() override;

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    BOOL ShowTrayIcon(DWORD message, UINT id) override;

    LRESULT RaiseGui();
    void CloseGui();

private:
    void OnCreate();
    void OnAppExit() { CloseGui(); }
    LRESULT OnRiseDisinfectDialog(WPARAM object, LPARAM detection);
    LRESULT OnSmsDialog(WPARAM sender, LPARAM text);
    // The GUI library named in the settings, loaded only from the program folder; NULL otherwise.
    HMODULE LoadGuiLibrary();
    bool TakenFromOutside(UINT message) const;
    HWND SlotWindow() const;
    // After a question: the slot holds the lock screen while a lock is shown, else nothing.
    void GiveSlotBack();

    CProtectionService* service_;
    CResourceLib resources_;
    HICON trayIcon_ = nullptr;
    HMODULE guiLibrary_ = nullptr;
    HWND guiWindow_ = nullptr;
    // What the raises of the GUI took, so that closing it gives back exactly that.
    DWORD guiScannerRefs_ = 0;
    DWORD guiAntispamRefs_ = 0;
};

// The question dialog or the lock screen open on screen (each fills the slot with its own
// handle); NULL when none. Written by the main and the lock thread: use it through atomic_ref.
HWND& DialogSlot();

}  // namespace zep::service
