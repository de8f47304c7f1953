// The device tool end to end on a device of its own: create, install, boot with a StartUp
// shortcut, run, ps, time (and a timed start fired by the booted clock service), shutdown, and
// the refusals for a missing device, a device not booted and wrong arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "zep/notify.h"
#include "zep/process.h"
#include "zep/sync.h"
#include "zep/testing/device_tool.h"
#include "zep/testing/eventually.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/winreg.h"

extern char** environ;

namespace {

using zep::testing::Eventually;

namespace fs = std::filesystem;

using zep::testing::ToolResult;

class DeviceTool : public ::testing::Test {
protected:
    zep::testing::TempDevice device;

    // Ends the device's processes even when an ASSERT has left the test early. It runs before the
    // device member is destroyed, so the folder is still there while they end.
    ~DeviceTool() override { zep::EndDeviceProcesses(0); }

    // Runs the tool on the test's device, or on folder.
    ToolResult Tool(const std::vector<std::string>& words, std::string folder = {}) {
        return zep::testing::RunDeviceTool(folder.empty() ? device.Root() : folder, words);
    }

    std::string ReadDeviceFile(const std::string& relative) { return zep::testing::ReadHostFile(device.Host(relative)); }


    // Compares the whole device path of the image, exactly and with case.
    static bool Listed(const std::u16string& image) {
        for (const auto& p : zep::ListDeviceProcesses())
            if (p.image == image) return true;
        return false;
    }
};

TEST_F(DeviceTool, CommandsRefuseAMissingDevice) {
    std::string none = device.Root() + "/none";
    // These commands need no argument to get as far as the device check; run needs a program, so
    // it is tried separately below.
    for (const char* command : {"ps", "boot", "shutdown", "install", "time"})
        EXPECT_EQ(Tool({command}, none).status, 2) << command;
    EXPECT_EQ(Tool({"run", "x.exe"}, none).status, 2);
    EXPECT_FALSE(fs::exists(none));  // asking makes no device
    EXPECT_EQ(Tool({"nosuchcommand"}).status, 2);
}

TEST_F(DeviceTool, MakesBootsDrivesAndShutsDownADevice) {
    // The extra word must be refused before anything is made, as the create that follows has to
    // succeed on the same folder.
    EXPECT_EQ(Tool({"create", "extra"}).status, 2);
    auto created = Tool({"create"});
    ASSERT_EQ(created.status, 0);
    EXPECT_EQ(created.out, "created device " + device.Root() + "\n");
    for (const char* folder : {"Windows/StartUp", "Program Files/ZEP", "My Documents", "Temp"})
        EXPECT_TRUE(fs::is_directory(device.Host(folder))) << folder;

    auto installed = Tool({"install"});
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_TRUE(fs::exists(device.Host("Program Files/ZEP/libzepplat.so")));
    for (const auto& entry : fs::directory_iterator(device.Host("Program Files/ZEP"))) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("test"), std::string::npos) << name;  // tests and their helpers stay out
        EXPECT_NE(name, "zepdevice");
    }

    {
        // The inner scope closes the file, so the shortcut is fully written before boot reads it.
        std::ofstream link(device.Host("Windows/StartUp/Helper.lnk"));
        link << "99#\"\\Program Files\\ZEP\\zepprocchild.exe\" fromstartup";
    }
    EXPECT_EQ(Tool({"run", "\\Program Files\\ZEP\\zepprocchild.exe"}).status, 2);  // not booted yet

    {
        // Two keys that differ only in REG_OPTION_VOLATILE. The scope closes both before the boot,
        // after which the ordinary key must be found and the volatile one must not.
        zep::UniqueKey kept, dropped;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kept", 0, nullptr, 0, 0, nullptr, kept.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Dropped", 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr,
                                  dropped.put(), nullptr),
                  ERROR_SUCCESS);
    }
    auto booted = Tool({"boot"});
    ASSERT_EQ(booted.status, 0);
    EXPECT_NE(booted.out.find("1 start-up program"), std::string::npos) << booted.out;
    // boot returns without waiting for the start-up program to write its file, so the test polls
    // for it.
    ASSERT_TRUE(Eventually([&] { return !ReadDeviceFile("started.txt").empty(); }));
    EXPECT_EQ(ReadDeviceFile("started.txt"), "fromstartup|\\Program Files\\ZEP\\zepprocchild.exe\n");
    EXPECT_EQ(Tool({"boot"}).status, 2);  // booted already
    {
        zep::UniqueKey key;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kept", 0, 0, key.put()), ERROR_SUCCESS);
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Dropped", 0, 0, key.put()), ERROR_FILE_NOT_FOUND);
    }

    // The clock service has to be running before the timed start further down can fire.
    ASSERT_TRUE(Eventually([] { return Listed(u"\\Windows\\zepclock.exe"); }));
    EXPECT_NE(Tool({"ps"}).out.find("\\Windows\\zepclock.exe"), std::string::npos);

    // The sleep argument keeps the program alive long enough to be seen in the process list.
    auto ran = Tool({"run", "\\Program Files\\ZEP\\zepprocchild.exe", "sleep", "30000"});
    ASSERT_EQ(ran.status, 0);
    // The process number differs from run to run, so only the start of the line is compared: rfind
    // with position 0 matches nowhere else.
    EXPECT_EQ(ran.out.rfind("started \\Program Files\\ZEP\\zepprocchild.exe as process ", 0), 0u) << ran.out;
    ASSERT_TRUE(Eventually([] { return Listed(u"\\Program Files\\ZEP\\zepprocchild.exe"); }));

    // A timed start armed by a device program fires once the tool moves the clock to it.
    FILETIME now, local;
    GetSystemTimeAsFileTime(&now);
    // A FILETIME counts steps of 100 nanoseconds, 10,000,000 to the second, so an hour adds
    // 36,000,000,000.
    FILETIME inAnHour = zep::U64ToFileTime(zep::FileTimeToU64(now) + 3600ull * 10'000'000ull);
    FileTimeToLocalFileTime(&inAnHour, &local);
    SYSTEMTIME at{};
    FileTimeToSystemTime(&local, &at);
    ASSERT_TRUE(CeRunAppAtTime(u"\\Program Files\\ZEP\\zepprocchild.exe", &at));
    // 3700 seconds carry the clock 100 seconds past the start set for 3600, so the test need not
    // wait an hour.
    ASSERT_EQ(Tool({"time", "+3700"}).status, 0);
    // The offset is in milliseconds: 3700 seconds are 3,700,000, with one second of tolerance
    // either way.
    EXPECT_NEAR(static_cast<double>(zep::DeviceClockOffsetMs()), 3700'000.0, 1000.0);
    ASSERT_TRUE(Eventually([&] { return ReadDeviceFile("started.txt").find("AppRunAtTime|") != std::string::npos; }));

    // A word, a sign without digits, digits followed by a letter, and a month of 13.
    for (const char* bad : {"soon", "+", "+12x", "2030-13-01T00:00:00"}) EXPECT_EQ(Tool({"time", bad}).status, 2) << bad;
    EXPECT_EQ(Tool({"time", "+1", "+2"}).status, 2);
    ASSERT_EQ(Tool({"time", "2030-01-01T10:00:00"}).status, 0);
    SYSTEMTIME today{};
    // The hour is compared in local time, so the tool must read its argument as local too. Minutes
    // and seconds are left out because the clock runs on.
    GetLocalTime(&today);
    EXPECT_EQ(today.wYear, 2030);
    EXPECT_EQ(today.wHour, 10);

    auto down = Tool({"shutdown"});
    ASSERT_EQ(down.status, 0);
    EXPECT_EQ(down.out.rfind("shut down ", 0), 0u);
    EXPECT_TRUE(Eventually([] { return zep::ListDeviceProcesses().empty(); }));
    // A repeated shutdown is refused, which shows that the device's booted state was cleared and
    // not just its processes ended.
    EXPECT_EQ(Tool({"shutdown"}).status, 2);  // not booted any more
    EXPECT_EQ(Tool({"run", "\\Program Files\\ZEP\\zepprocchild.exe"}).status, 2);
}

TEST_F(DeviceTool, ShutdownKillsWhatIgnoresTheRequestToEnd) {
    ASSERT_EQ(Tool({"create"}).status, 0);
    ASSERT_EQ(Tool({"boot"}).status, 0);
    ASSERT_EQ(Tool({"run", "\\Program Files\\ZEP\\zepprocchild.exe", "stubborn"}).status, 0);
    // The device's four services (clock, file-system server, device manager, SMS inbox) and the
    // program.
    ASSERT_TRUE(Eventually([] { return zep::ListDeviceProcesses().size() == 5; }));
    // Four services and one program make the 5 processes in the message. The services must end
    // when asked; the stubborn program is the one that has to be killed.
    auto down = Tool({"shutdown"});
    ASSERT_EQ(down.status, 0);
    EXPECT_NE(down.out.find(": 5 processes ended, 1 of them killed"), std::string::npos) << down.out;
    EXPECT_TRUE(Eventually([] { return zep::ListDeviceProcesses().empty(); }));
}

}  // namespace
