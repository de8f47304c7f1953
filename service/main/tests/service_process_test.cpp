// ZEPMain7 as a device process: the first start, second instances with their command words,
// and messages from other processes.
#include <fstream>
#include <string>

#include "service_fixture.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/settings_store.h"
#include "zep/tray.h"
#include "zep/winuser.h"

namespace zep::service::testing {
namespace {

using zep::testing::Eventually;

class ServiceProcess : public BootedDevice {
protected:
    void StoreFirewallLevel(WORD level) {
        CSettingsStore store;
        store.ResetAll(u"\\Program Files\\ZEP\\");
        store.Load(u"\\Program Files\\ZEP\\settings.dat");
        FirewallSettings firewall{0, level};
        ASSERT_EQ(store.SetRaw(SECTION_FIREWALL, &firewall), 0);
        ASSERT_EQ(store.Save(u"\\Program Files\\ZEP\\settings.dat"), 0);
    }
    // Gone, or a zombie waiting to be reaped by whoever inherited it from the device tool.
    static bool HostProcessEnded(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(in, line)) return true;
        const auto name = line.rfind(')');
        return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z';
    }
    HWND StartResident() {
        EXPECT_EQ(Tool({"run", "\\Program Files\\ZEP\\ZEPMain7.exe"}), 0);
        HWND window = nullptr;
        EXPECT_TRUE(Eventually([&] { return (window = FindWindowW(nullptr, u"ZEPMainSystemWnd")) != nullptr; }));
        return window;
    }
};

TEST_F(ServiceProcess, FirstStartWritesTheShortcutAppliesTheFirewallAndStaysResident) {
    StoreFirewallLevel(FIREWALL_LEVEL_BLOCK_INBOUND_PING);
    ASSERT_NE(StartResident(), nullptr);
    std::string shortcut;
    EXPECT_TRUE(Eventually([&] {
        shortcut = zep::testing::ReadHostFile(device.Host("Windows/StartUp/ZEPMobile7.lnk"));
        return !shortcut.empty();
    }));
    EXPECT_EQ(shortcut, "99#\"\\Program Files\\ZEP\\ZEPMain7.exe\"");
    EXPECT_TRUE(Eventually([&] { return !LoggedOfType(QR_EV_FIREWALL_LEVEL).empty(); }));
    auto levels = LoggedOfType(QR_EV_FIREWALL_LEVEL);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].numbers, std::vector<DWORD>{2});
    // Without bases neither the monitor nor anti-spam runs: no start records, no tray icon.
    EXPECT_TRUE(LoggedOfType(QR_EV_RTP_STARTED).empty());
    EXPECT_TRUE(LoggedOfType(QR_EV_ANTISPAM_STARTED).empty());
    EXPECT_TRUE(zep::ListTrayIcons().empty());
    EXPECT_EQ(ServiceProcesses(), 1);
}

TEST_F(ServiceProcess, AFirstStartWithBasesRunsTheMonitorAndAntispamUnderOneTrayIcon) {
    InstallBases();
    ASSERT_NE(StartResident(), nullptr);
    EXPECT_TRUE(Eventually([&] {
        return !LoggedOfType(QR_EV_RTP_STARTED).empty() && !LoggedOfType(QR_EV_ANTISPAM_STARTED).empty();
    }));
    EXPECT_EQ(LoggedOfType(QR_EV_RTP_STARTED).size(), 1u);
    EXPECT_EQ(LoggedOfType(QR_EV_ANTISPAM_STARTED).size(), 1u);
    EXPECT_TRUE(Eventually([] { return zep::ListTrayIcons().size() == 1; }));
    EXPECT_EQ(zep::ListTrayIcons().size(), 1u) << "added once";
}

TEST_F(ServiceProcess, AStoredLevelAboveThreeIsNeitherAppliedNorLogged) {
    StoreFirewallLevel(5);
    ASSERT_NE(StartResident(), nullptr);
    EXPECT_TRUE(Eventually([&] { return !zep::testing::ReadHostFile(device.Host("Windows/StartUp/ZEPMobile7.lnk")).empty(); }));
    EXPECT_TRUE(LoggedOfType(QR_EV_FIREWALL_LEVEL).empty());
}

TEST_F(ServiceProcess, ASecondInstanceHandsItsWordOverAndEnds) {
    ASSERT_NE(StartResident(), nullptr);
    for (const char* word : {"gui", "AppRunAtTime", "something else", ""}) {
        std::vector<std::string> words{"run", "\\Program Files\\ZEP\\ZEPMain7.exe"};
        if (*word) words.push_back(word);
        const auto run = zep::testing::RunDeviceTool(device.Root(), words);
        ASSERT_EQ(run.status, 0) << word;
        // The count alone can read 1 before the second instance has joined the table; it is
        // that process that must have ended, or a shutdown could miss it and leave it resident.
        const auto at = run.out.rfind("as process ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const auto second = static_cast<pid_t>(std::stoul(run.out.substr(at + 11)));
        EXPECT_TRUE(Eventually([&] { return HostProcessEnded(second); }, 60000)) << word;
        EXPECT_EQ(ServiceProcesses(), 1) << word;
    }
    EXPECT_NE(FindWindowW(nullptr, u"ZEPMainSystemWnd"), nullptr);
}

TEST_F(ServiceProcess, AFirstStartWithGuiEndsWhenTheGuiLibraryDoesNotLoad) {
    ASSERT_EQ(Tool({"run", "\\Program Files\\ZEP\\ZEPMain7.exe", "gui"}), 0);
    // The shutdown saved the settings, and no window is left.
    EXPECT_TRUE(Eventually([&] {
        return !zep::testing::ReadHostFile(device.Host("Program Files/ZEP/settings.dat")).empty() &&
               ServiceProcesses() == 0;
    }));
    EXPECT_EQ(FindWindowW(nullptr, u"ZEPMainSystemWnd"), nullptr);
}

TEST_F(ServiceProcess, OtherProcessesReachOnlyTheRaiseTheScheduleAndClose) {
    HWND window = StartResident();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SendMessageW(window, RegisterWindowMessageW(u"ZEP55_MSG_RISEGUI"), 0, 0), -1);  // taken: no GUI library
    EXPECT_EQ(SendMessageW(window, RegisterWindowMessageW(u"ZEP55_MSG_SCHEDULER"), 0, 0), 0);
    // Pointer messages are refused with 0; taken, a question without a GUI library answers -1.
    for (const char16_t* name : {u"ZEP55_MSG_GUI_RISEDID", u"ZEP60_MSG_GUI_SMSDLG"})
        EXPECT_EQ(SendMessageW(window, RegisterWindowMessageW(name), 0x1000, 0x2000), 0);
    for (const char16_t* name : {u"ZEP55_MSG_TASKFINISHED", u"ZEP60_MSG_CONTINUE_FULLSCAN", u"ZEP55_MSG_GUI_CLOSED"})
        EXPECT_EQ(SendMessageW(window, RegisterWindowMessageW(name), 0x1000, 0), 0);
    EXPECT_EQ(SendMessageW(window, 1023, 0, 0), 0);
    EXPECT_EQ(FindWindowW(nullptr, u"ZEPMainSystemWnd"), window);
    EXPECT_EQ(ServiceProcesses(), 1);
}

}  // namespace
}  // namespace zep::service::testing
