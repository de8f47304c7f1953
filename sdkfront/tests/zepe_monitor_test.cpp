// The on-access monitor through the exports: a registered monitor injects the file monitor into
// the device's file-system server, whose hooks send device programs' opens to the front for a
// scan; and ScanInput_SM takes from other writers only what the file monitor sends.
#include <chrono>
#include <sstream>
#include <thread>

#include "channel/channel.h"
#include "zep/sync.h"
#include "zepe_fixture.h"
#include "zton/zton.h"

namespace zepe::testing {
namespace {

using Clock = std::chrono::steady_clock;

class ZepeMonitor : public ZepeTest {
protected:
    // A device program opens the file for reading; its exit code.
    static int OpenFromDeviceProgram(const std::string& path) {
        zep::testing::ChildProcess program(zep::testing::BinaryDir() + "/zepfmopen", {"r", path});
        program.ReadLine();
        program.ReadLine();
        return program.Wait();
    }
    int MonitorEventsFor(const std::string& name) {
        int count = 0;
        for (const RecordedEvent& event : Client::Instance().Events())
            count += event.monitorID == SCAN_MONITOR_FILE && event.name == name;
        return count;
    }
    // Opens the file from a device program until its open is reported (scanned true) or no
    // longer reported (false); bounded. The hook waits for the scan's result, and the reports
    // precede the result, so one open tells.
    bool WaitForScannedOpens(const std::string& path, bool scanned) {
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end) {
            const int before = MonitorEventsFor(path);
            EXPECT_EQ(OpenFromDeviceProgram(path), 0);
            if ((MonitorEventsFor(path) > before) == scanned) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool Reported(int ev, const std::string& name) {
        for (const RecordedEvent& event : Client::Instance().Events())
            if (event.ev == ev && event.name == name && event.monitorID == SCAN_MONITOR_FILE) return true;
        return false;
    }
};

TEST_F(ZepeMonitor, RegisteringInjectsTheMonitorAndRemovingDisablesIt) {
    ASSERT_EQ(Start(), S_OK);
    WriteFileBytes(u"\\found.com", TestFileText());
    EXPECT_EQ(OpenFromDeviceProgram("\\found.com"), 0);
    EXPECT_EQ(MonitorEventsFor("\\found.com"), 0) << "no monitor registered yet";

    ASSERT_EQ(zepe.AddMonitor(1, u"", 0, 0, 0), S_OK);
    ASSERT_TRUE(WaitForScannedOpens("\\found.com", true));
    EXPECT_TRUE(Reported(EVENT_DETECT, "\\found.com"));
    EXPECT_TRUE(Exists(u"\\found.com")) << "action 0 leaves the file";

    // A second monitor keeps the file monitor on; removing either one switches it off.
    ASSERT_EQ(zepe.AddMonitor(2, u"", 0, 0, 0), S_OK);
    ASSERT_EQ(zepe.RemoveMonitor(1), S_OK);
    EXPECT_TRUE(WaitForScannedOpens("\\found.com", false));
    const int after = MonitorEventsFor("\\found.com");
    EXPECT_EQ(OpenFromDeviceProgram("\\found.com"), 0);
    EXPECT_EQ(MonitorEventsFor("\\found.com"), after);

    // Registering again enables it again.
    ASSERT_EQ(zepe.AddMonitor(1, u"", 0, 0, 0), S_OK);
    EXPECT_TRUE(WaitForScannedOpens("\\found.com", true));
}

TEST_F(ZepeMonitor, TheMonitorsActionComesFromItsRegistration) {
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(zepe.AddMonitor(1, u"", 0x77, SCAN_CONFIG_DELETE, 0), S_OK);
    WriteFileBytes(u"\\found.com", TestFileText());
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (!Reported(EVENT_OBJECT_DELETED, "\\found.com") && Clock::now() < end) {
        OpenFromDeviceProgram("\\found.com");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Reported(EVENT_DETECT, "\\found.com"));
    EXPECT_TRUE(Reported(EVENT_OBJECT_DELETED, "\\found.com"));
    // The program's open (OPEN_ALWAYS) goes on once the scan removed the file: what it finds is
    // no longer the test file.
    std::ifstream left(device.Host("found.com"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(left)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes, TestFileText());
}

// Another writer of ScanInput_SM: only the monitor's form (object type 0, monitor id 1) is
// taken, and then with the monitor's flags, action and limit, whatever the record says.
TEST_F(ZepeMonitor, ForgedRequestsAreRefused) {
    ASSERT_EQ(Start(), S_OK);
    MakeFolder(u"\\Forged");
    ASSERT_NE(CreateShared(ScanInput_SM, 0), nullptr);
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    struct Case {
        const char16_t* path;
        std::int32_t objectType;
        std::int32_t monitorID;
        bool taken;
    };
    const Case cases[] = {
        {u"\\Forged\\a.com", SCAN_OBJECT_SYSTEM_MEMORY, SCAN_MONITOR_FILE, false},
        {u"\\Forged\\b.com", SCAN_OBJECT_FILE, SCAN_MONITOR_ON_DEMAND, false},  // claims this process
        {u"\\Forged\\c.com", SCAN_OBJECT_FILE, SCAN_MONITOR_SMS, false},
        {u"\\Forged\\d.com", SCAN_OBJECT_FILE, SCAN_MONITOR_FILE, true},
    };
    int id = 300;
    for (const Case& one : cases) {
        WriteFileBytes(one.path, TestFileText());
        CScanObject request = MakeScanRequest();
        zep::WideCopy(request.name, SCAN_NAME_CHARS, one.path);
        request.id = ++id;
        request.object_type = one.objectType;
        request.monitorID = one.monitorID;
        request.processId = GetCurrentProcessId();
        request.flags = 0x77;
        request.action = SCAN_CONFIG_DELETE;
        request.waitResult = one.taken ? 1 : 0;
        request.startTick = GetTickCount();
        ASSERT_EQ(AddShared(ScanInput_SM, &request, sizeof request, 5000), 0u);
    }
    // The requests are taken in order: once the last one is answered the others were seen.
    ZEPMessage message{};
    ASSERT_EQ(ReceiveZEPMessage(Result_SM, static_cast<DWORD>(id), &message, 20000), 0u);
    EXPECT_EQ(message.result, static_cast<DWORD>(ZEP_S_R_DETECTED));
    id = 300;
    for (const Case& one : cases) {
        ++id;
        SCOPED_TRACE(zep::WideToUtf8(one.path));
        EXPECT_EQ(Client::Instance().EventsOf(id).empty(), !one.taken);
        EXPECT_TRUE(Exists(one.path)) << "no monitor registered: action 0, whatever the record asks";
    }
    CloseShared(ScanInput_SM);
    CloseShared(Result_SM);
}

// Each registration holds the monitor's client; Uninitialize gives every hold back, so the
// client ends and the injected half switches itself off.
TEST_F(ZepeMonitor, UninitializeEndsTheClientWithMonitorsRegistered) {
    // zton's own command entry: it refuses while no client is started in this process.
    HMODULE zton = LoadLibraryW(u"zton.dll");
    ASSERT_NE(zton, nullptr);
    auto send = reinterpret_cast<bool (*)(const zton::Command&)>(
        GetProcAddress(zton, "_ZN4zton12send_commandERKNS_7CommandE"));
    ASSERT_NE(send, nullptr);
    zton::Command bases{};
    ASSERT_TRUE(zton::MakeBasesCommand(u"\\bases.set", &bases));

    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(zepe.AddMonitor(1, u"", 0, 0, 0), S_OK);
    ASSERT_EQ(zepe.AddMonitor(2, u"", 0, 0, 0), S_OK);
    ASSERT_EQ(zepe.RemoveMonitor(1), S_OK);
    EXPECT_TRUE(send(bases));
    Stop();
    EXPECT_FALSE(send(bases)) << "a registration still holds the client";
    FreeLibrary(zton);
}

class ZepeWithoutFileSystemServer : public ZepeTest {
protected:
    bool WithFileSystemServer() const override { return false; }
};

TEST_F(ZepeWithoutFileSystemServer, AFileMonitorThatCannotStartFailsButLeavesTheFrontInitialised) {
    EXPECT_EQ(Start(), 3);
    int result = -1;
    WriteFileBytes(u"\\found.com", TestFileText());
    EXPECT_EQ(zepe.ScanFile(u"\\found.com", 1, 0, 0, 0, 6, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
    EXPECT_EQ(zepe.AddMonitor(1, u"", 0, 0, 0), S_OK) << "registered although the client does not start";
    EXPECT_EQ(zepe.Uninitialize(), 0);
}

}  // namespace
}  // namespace zepe::testing
