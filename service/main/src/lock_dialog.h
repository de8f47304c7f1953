// CLockDialog: the lock screen, dialog template 129. A keypad on a Pocket PC; on a Smartphone
// the phone's own keys type into the edit box. Only the owner's code ends it.
#pragma once

#include <array>
#include <string>

#include "device_lock.h"
#include "zep/resources/resource_lib.h"
#include "zep/dialog_class.h"
#include "zep/winuser.h"

namespace zep::service {

inline constexpr WORD IDD_LOCK = 129;
inline constexpr int IDC_LOCK_CODE = 1000;
inline constexpr int IDC_LOCK_OK = 1001;
inline constexpr int IDC_LOCK_DIGIT_1 = 1002;  // ... 1010 for "9"
inline constexpr int IDC_LOCK_DIGIT_0 = 1011;
inline constexpr int IDC_LOCK_CLEAR = 1012;
inline constexpr int IDC_LOCK_LABEL = 1013;
inline constexpr int IDC_LOCK_MESSAGE = 1014;
inline constexpr UINT IDS_LOCK_LABEL = 1;
inline constexpr UINT IDS_LOCK_WRONG_CODE = 73;
inline constexpr UINT IDS_LOCK_TITLE = 79;
inline constexpr UINT IDI_LOCK_HEADER = 101;
// The longest code the lock screen takes.
inline constexpr int kLockCodeChars = 15;
// Below the screen's height: the dialog covers the screen with this much to spare.
inline constexpr int kLockExtraHeight = 128;

// Where the size change puts the controls, in client pixels of a screen W x H.
struct LockLayout {
    int buttonSize = 0;
    RECT label{}, edit{}, ok{}, message{};
    std::array<RECT, 10> digits{};  // "1" .. "9", then "0"
    RECT clear{};
};
LockLayout ComputeLockLayout(int width, int height, int labelHeight, int editHeight, int messageHeight);

enum class LockPlatform { PocketPC = 1, SmartPhone = 2 };

class CLockDialog final : public zep::CDialog {
public:
    CLockDialog(CDeviceLock& lock, HWND* dialogSlot) : CDialog(IDD_LOCK), lock_(lock), slot_(dialogSlot) {}

    // Runs the dialog modally over the active window: 1 when the code opened it, 0 when the
    // service ended it, -1 when it could not be made.
    INT_PTR Run() { return DoModal(GetActiveWindow()); }

    BOOL OnInitDialog(HWND focus, LPARAM param) override;
    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void OnCommand(int id);
    void LayOut();
    void KeepFullScreen();
    void Paint();
    std::u16string Text() const;
    void SetText(const std::u16string& text);
    std::u16string String(UINT id);

    CDeviceLock& lock_;
    HWND* slot_;
    CResourceLib resources_;
    LockPlatform platform_ = LockPlatform::PocketPC;
};

// The device's lock screen for CDeviceLock.
ILockScreen& LockDialogScreen();

}  // namespace zep::service
