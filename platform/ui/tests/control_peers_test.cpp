// The system's controls and messages from another process: a pointer in such a message names
// nothing of this process, so the control neither reads nor writes through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "zep/commctrl.h"
#include "zep/controls.h"
#include "zep/dialog.h"
#include "zep/testing/temp_device.h"
#include "zep/window.h"
#include "zep/windows.h"
#include "peer_send.h"

namespace {

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::string SendFromPeer(const std::string& root, const char16_t* title, UINT message, WPARAM wParam, LPARAM lParam) {
    return zep::testing::SendFromPeer(root, std::string(title, title + std::char_traits<char16_t>::length(title)), message,
                                      wParam, lParam);
}

struct PeerCase {
    const char16_t* className;
    const char16_t* title;
    UINT message;
};

// Each message carries an address of this process's buffer; served, it would fill or read it.
TEST(ControlPeers, PointersFromAnotherProcessAreNotFollowed) {
    zep::testing::TempDevice device;
    InitCommonControls();
    const PeerCase cases[] = {
        {u"EDIT", u"Peer Edit", WM_GETTEXT},
        {u"EDIT", u"Peer Edit Line", EM_GETLINE},
        {u"EDIT", u"Peer Edit Sel", EM_GETSEL},
        {u"BUTTON", u"Peer Button", WM_GETTEXT},
        {u"STATIC", u"Peer Static", WM_GETTEXT},
        {WC_LISTVIEWW, u"Peer List", LVM_GETITEMW},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
        HWND control = CreateWindowExW(0, c.className, c.title, WS_POPUP | WS_VISIBLE, 0, 0, 100, 40, nullptr, nullptr,
                                       nullptr, nullptr);
        ASSERT_NE(control, nullptr);
        if (c.message == LVM_GETITEMW) {
            LVITEMW add{};
            add.mask = LVIF_TEXT;
            add.pszText = const_cast<LPWSTR>(u"secret");
            ASSERT_EQ(SendMessageW(control, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&add)), 0);
        }
        Pump();
        alignas(LVITEMW) unsigned char buffer[256] = {};
        buffer[0] = 64;  // EM_GETLINE's capacity
        auto* item = reinterpret_cast<LVITEMW*>(buffer);
        if (c.message == LVM_GETITEMW) {
            item->mask = LVIF_TEXT | LVIF_PARAM;
            item->lParam = 7;
        }
        unsigned char before[sizeof buffer];
        std::memcpy(before, buffer, sizeof buffer);
        const auto address = reinterpret_cast<LPARAM>(buffer);
        const WPARAM wParam = c.message == WM_GETTEXT ? 64 : c.message == EM_GETSEL ? static_cast<WPARAM>(address) : 0;
        EXPECT_EQ(SendFromPeer(device.Root(), c.title, c.message, wParam, address), "0");
        EXPECT_EQ(std::memcmp(before, buffer, sizeof buffer), 0) << "the peer's pointer was written through";
        EXPECT_TRUE(IsWindow(control));
        DestroyWindow(control);
    }
}

std::atomic<int> g_initDialogs{0};

INT_PTR CountingProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) ++g_initDialogs;
    return FALSE;
}

// A dialog's creation and end, its text and WM_INITDIALOG's parameter are this process's own.
TEST(ControlPeers, DialogTakesNeitherPointersNorItsEndFromAnotherProcess) {
    zep::testing::TempDevice device;
    zep::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE;
    t.cx = 100;
    t.cy = 60;
    t.caption = u"Peer Dialog";
    g_initDialogs = 0;
    HWND dialog = zep::CreateDialogFromTemplate(nullptr, t, nullptr, &CountingProc, 0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(g_initDialogs, 1);
    const LRESULT font = SendMessageW(dialog, WM_GETFONT, 0, 0);
    ASSERT_NE(font, 0);
    Pump();
    WCHAR buffer[64] = {};
    const auto address = reinterpret_cast<LPARAM>(buffer);
    EXPECT_EQ(SendFromPeer(device.Root(), u"Peer Dialog", WM_GETTEXT, 64, address), "0");
    EXPECT_EQ(buffer[0], 0) << "the peer's pointer was written through";
    EXPECT_EQ(SendFromPeer(device.Root(), u"Peer Dialog", WM_INITDIALOG, 0, address), "0");
    EXPECT_EQ(g_initDialogs, 1);
    // Its end would free what the dialog manager keeps of a dialog that lives on.
    SendFromPeer(device.Root(), u"Peer Dialog", WM_NCDESTROY, 0, 0);
    EXPECT_EQ(SendMessageW(dialog, WM_GETFONT, 0, 0), font);
    EXPECT_TRUE(EndDialog(dialog, IDOK));
    DestroyWindow(dialog);
}

// A message without pointers from another process is still served.
TEST(ControlPeers, PlainMessagesFromAnotherProcessAreServed) {
    zep::testing::TempDevice device;
    HWND check = CreateWindowExW(0, u"BUTTON", u"Peer Check", WS_POPUP | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 100, 40,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(check, nullptr);
    Pump();
    EXPECT_EQ(SendFromPeer(device.Root(), u"Peer Check", WM_GETTEXTLENGTH, 0, 0), "10");
    DestroyWindow(check);
}

// Any window, not only the system's controls: a window of the framework whose procedure leaves
// WM_GETTEXT and WM_SETTEXT to DefWindowProcW, and which ends with WM_NCDESTROY.
class CPlainPeerWindow : public zep::CWindow {
public:
    int destroyed = 0;
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&) override {
        if (message == WM_NCDESTROY) ++destroyed;
        return FALSE;
    }
};

TEST(ControlPeers, NoWindowTakesPointersOrItsEndFromAnotherProcess) {
    zep::testing::TempDevice device;
    WNDCLASSW wc{};
    wc.lpszClassName = u"PlainPeerWindow";
    zep::CWindow::RegisterWindowClass(wc);
    CPlainPeerWindow window;
    ASSERT_NE(window.Create(u"PlainPeerWindow", nullptr, nullptr, u"Peer Plain", WS_POPUP | WS_VISIBLE), nullptr);
    Pump();
    WCHAR buffer[64] = {};
    const auto address = reinterpret_cast<LPARAM>(buffer);
    EXPECT_EQ(SendFromPeer(device.Root(), u"Peer Plain", WM_GETTEXT, 64, address), "0");
    EXPECT_EQ(buffer[0], 0) << "the peer's pointer was written through";
    EXPECT_EQ(SendFromPeer(device.Root(), u"Peer Plain", WM_NCDESTROY, 0, 0), "0");
    EXPECT_EQ(window.destroyed, 0);
    EXPECT_EQ(SendFromPeer(device.Root(), u"Peer Plain", WM_GETTEXTLENGTH, 0, 0), "10") << "plain messages pass";
    EXPECT_TRUE(IsWindow(window.Handle()));
}

}  // namespace
