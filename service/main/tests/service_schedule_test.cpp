// The schedule through the host interface and the main window, with the service in the test
// process on a booted device: entries set and armed, due entries started and armed again when
// their tasks end, an entry skipped while a task of its type runs, and the wake-up armed from
// what is stored.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bases_writer.h"
#include "loopback_server.h"
#include "main_window_fixture.h"
#include "scan_sink_fixture.h"
#include "zep/notify.h"
#include "zep/store/firewall_settings.h"
#include "zep/store/protection_state.h"
#include "zep/store/schedule_settings.h"
#include "zep/store/time_conversions.h"
#include "zep/store/update_source_settings.h"
#include "zep/timeapi.h"
#include "zep/update/update_callback.h"

namespace zep::service::testing {
namespace {

class ScheduleHost : public MainWindowDevice {
protected:
    CProtectionService* service = nullptr;
    // Each update asks this server once and fails at once.
    zep::testing::CLoopbackServer server{
        [](const zep::testing::RecordedRequest&, int) { return zep::testing::Reply::Status(404, "Not Found"); }, 120000};

    void BeforeStart() override {
        CBasesWriter writer;
        std::istringstream in("date 2012-01-15\nsig Test.Record 00112233445566778899aabbccddeeff\n");
        std::string error;
        ASSERT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
        std::vector<std::uint8_t> bases = writer.Build();
        WriteHost("Program Files/ZEP/zep20sym.avc", std::string(bases.begin(), bases.end()));
        ProtectionState state{};
        GetSettingsStore()->Get(SECTION_PROTECTION, &state);
        state.realTimeOn = 0;
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_PROTECTION, &state), 0);
        UpdateSourceSettings source{};
        zep::WideCopy(source.source, UPDATE_SOURCE_CHARS, zep::Utf8ToWide(server.Url()));
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_UPDATE_SOURCE, &source), 0);
    }
    void SetUp() override {
        MainWindowDevice::SetUp();
        service = GetService();
    }

    void StoreSchedule(const std::vector<ScheduleEntry>& entries) {
        ScheduleSettings schedule;
        schedule.entries = entries;
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_SCHEDULE, &schedule), 0);
    }
    DWORD StoredNextRun(DWORD id) {
        DWORD entry[7] = {};
        EXPECT_EQ(service->GetScheduleEntry(id, entry), 0);
        return entry[1];
    }
    // The entries as settings.dat holds them.
    static std::vector<ScheduleEntry> SavedEntries() {
        CSettingsStore store;
        store.ResetAll(u"\\Program Files\\ZEP\\");
        store.Load(u"\\Program Files\\ZEP\\settings.dat");
        ScheduleSettings schedule{};
        store.Get(SECTION_SCHEDULE, &schedule);
        return schedule.entries;
    }
    std::int64_t ArmedAt() {
        for (const RunAtEntry& e : ReadRunAtEntries())
            if (e.timed) return e.unixSeconds;
        return 0;
    }
    // Moves the device clock on without the timed start firing into another service process.
    void MoveClock(std::int64_t seconds) {
        WCHAR image[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, image, MAX_PATH);
        CeRunAppAtTime(image, nullptr);
        ASSERT_TRUE(zep::SetDeviceClockOffsetMs(zep::DeviceClockOffsetMs() + seconds * 1000));
    }
    bool TasksEnd() { return PumpUntil([&] { return service->Tasks().Count() == 0; }); }
    static ScheduleEntry Entry(DWORD id, DWORD period, DWORD nextRun, DWORD flags = 0) {
        return ScheduleEntry{id, nextRun, period, 0, 8u << 16, flags, 0};
    }
};

TEST_F(ScheduleHost, SetEntriesAreAddedUpdatedAndTheEarliestIsArmed) {
    const DWORD now = GetTimeNow(nullptr);
    EXPECT_EQ(service->SetScheduleEntry(SCHEDULE_ID_SCAN, SCHEDULE_PERIOD_DAILY, 0, 0, 8u << 16), 1);
    const DWORD scanRun = StoredNextRun(SCHEDULE_ID_SCAN);
    EXPECT_GT(scanRun, now + kScheduleLeadSeconds);
    EXPECT_LE(scanRun, now + 86400 + kScheduleLeadSeconds);
    EXPECT_EQ(ArmedAt(), scanRun);
    // On the disk at once: a crash after the call keeps the entry.
    const auto saved = SavedEntries();
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [&](const ScheduleEntry& e) {
        return e.id == SCHEDULE_ID_SCAN && e.nextRun == scanRun;
    }));
    EXPECT_EQ(service->SetScheduleEntry(SCHEDULE_ID_UPDATE, 300, 0, 0, 0), 1);
    const DWORD updateRun = StoredNextRun(SCHEDULE_ID_UPDATE);
    EXPECT_GE(updateRun, now + 300);
    EXPECT_EQ(ArmedAt(), std::min(scanRun, updateRun));
    // Disabled: never armed; the scan is the earliest again.
    EXPECT_EQ(service->SetScheduleEntry(SCHEDULE_ID_UPDATE, 300, SCHEDULE_FLAG_DISABLED, 0, 0), 2);
    EXPECT_EQ(ArmedAt(), scanRun);
    // No future run at all: what was armed stays.
    EXPECT_EQ(service->SetScheduleEntry(SCHEDULE_ID_SCAN, SCHEDULE_PERIOD_NONE, 0, 0, 0), 2);
    EXPECT_EQ(ArmedAt(), scanRun);
}

TEST_F(ScheduleHost, TwoDueEntriesBothStartAndAreArmedAgainWhenTheirTasksEnd) {
    const DWORD now = GetTimeNow(nullptr);
    StoreSchedule({Entry(SCHEDULE_ID_SCAN, 7200, now - 10), Entry(SCHEDULE_ID_UPDATE, 3600, now - 10),
                   Entry(SCHEDULE_ID_UPDATE + 10, 3600, now - 10, SCHEDULE_FLAG_DISABLED)});
    EXPECT_EQ(service->RunScheduledTasks(), 2);
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_SCAN), now - 10) << "a running entry keeps its run until its task ends";
    ASSERT_TRUE(TasksEnd());
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_SCAN), now - 10 + 7200);
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_UPDATE), now - 10 + 3600);
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_UPDATE + 10), now - 10) << "a disabled entry never runs";
    EXPECT_EQ(ArmedAt(), now - 10 + 3600);
    ASSERT_EQ(LoggedOfType(QR_EV_UPDATE_RESULT).size(), 1u);
    EXPECT_EQ(LoggedOfType(QR_EV_UPDATE_RESULT)[0].numbers, std::vector<DWORD>{UPDATE_FAILED});
    EXPECT_EQ(LoggedOfType(QR_EV_SCAN_FILES_RESULT).size(), 1u);
}

TEST_F(ScheduleHost, AnEntrySkippedWhileAManualScanRunsMovesOnAndRunsAgain) {
    WriteHost("Scan/a.txt", "plain");
    RecordingSink sink;
    sink.holdAt = EVENT_OBJECT_START;
    ASSERT_EQ(service->StartFolderScan(u"\\Scan", &sink), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return sink.Held(); }));
    const DWORD now = GetTimeNow(nullptr);
    StoreSchedule({Entry(SCHEDULE_ID_SCAN, 3600, now - 5)});
    EXPECT_EQ(main->SendMessage(Messages().scheduler), 0);
    EXPECT_EQ(service->Tasks().Count(), 1u) << "the manual scan only";
    const DWORD next = now - 5 + 3600;
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_SCAN), next) << "the skipped run moves on";
    EXPECT_EQ(ArmedAt(), next);
    sink.Release();
    ASSERT_TRUE(TasksEnd());
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_SCAN), next) << "a manual scan's end leaves the entry";

    // At its next run it starts, and afterwards it is armed again.
    MoveClock(3600);
    EXPECT_EQ(service->RunScheduledTasks(), 1);
    ASSERT_TRUE(TasksEnd());
    EXPECT_EQ(StoredNextRun(SCHEDULE_ID_SCAN), next + 3600);
    EXPECT_EQ(ArmedAt(), next + 3600);
    EXPECT_EQ(LoggedOfType(QR_EV_SCAN_FILES_RESULT).size(), 2u);
}

TEST_F(ScheduleHost, AnEntryThatCannotStartGetsItsNextRunAndTheWakeUpFollowsTheStoredList) {
    FirewallSettings firewall{0, 3};  // the network is blocked: no update task can be made
    ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_FIREWALL, &firewall), 0);
    const DWORD now = GetTimeNow(nullptr);
    StoreSchedule({Entry(SCHEDULE_ID_UPDATE, 3600, now - 10), Entry(SCHEDULE_ID_SCAN, 2, now + 6 * 86400)});
    EXPECT_EQ(service->RunScheduledTasks(), 0);
    const DWORD updateRun = StoredNextRun(SCHEDULE_ID_UPDATE);
    EXPECT_GE(updateRun, now + 3600) << "computed from now";
    EXPECT_LE(updateRun, GetTimeNow(nullptr) + 3600);
    // The list read at the start still had the update's past run: armed from it, the wake-up
    // would be the scan's, days later.
    EXPECT_EQ(ArmedAt(), updateRun);
    EXPECT_EQ(service->Tasks().Count(), 0u);
}

}  // namespace
}  // namespace zep::service::testing
