// Scheduled tasks of ZEPMain7 running as a device process: the service arms the device's timed
// start for the earliest entry, the clock is moved past it, the timed start reaches the running
// service, which starts the due tasks and arms the entry's next run once the task has ended.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bases_writer.h"
#include "loopback_server.h"
#include "service_fixture.h"
#include "zep/notify.h"
#include "zep/store/protection_state.h"
#include "zep/store/schedule_settings.h"
#include "zep/store/settings_store.h"
#include "zep/store/time_conversions.h"
#include "zep/store/update_source_settings.h"
#include "zep/text.h"
#include "zep/timeapi.h"
#include "zep/update/update_callback.h"
#include "zep/winuser.h"

namespace zep::service::testing {
namespace {

using zep::testing::Eventually;

constexpr WCHAR kSettingsPath[] = u"\\Program Files\\ZEP\\settings.dat";

class ScheduledTasks : public BootedDevice {
protected:
    // The device's programs inherit the zone, so the test's local times are the service's.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        BootedDevice::SetUp();
    }
    static std::string TestBases() {
        CBasesWriter writer;
        std::istringstream in("date 2012-01-15\nsig Test.Record 00112233445566778899aabbccddeeff\n");
        std::string error;
        EXPECT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
        std::vector<std::uint8_t> bytes = writer.Build();
        return std::string(bytes.begin(), bytes.end());
    }

    // Writes the schedule (and the update source) into settings.dat before the service starts.
    void StoreSchedule(const std::vector<ScheduleEntry>& entries, const std::string& updateUrl) {
        CSettingsStore store;
        store.ResetAll(u"\\Program Files\\ZEP\\");
        store.Load(kSettingsPath);
        ScheduleSettings schedule;
        schedule.entries = entries;
        ASSERT_EQ(store.SetRaw(SECTION_SCHEDULE, &schedule), 0);
        UpdateSourceSettings source{};
        zep::WideCopy(source.source, UPDATE_SOURCE_CHARS, zep::Utf8ToWide(updateUrl));
        ASSERT_EQ(store.SetRaw(SECTION_UPDATE_SOURCE, &source), 0);
        // The file monitor stays off: the tasks are what runs.
        ProtectionState state{};
        store.Get(SECTION_PROTECTION, &state);
        state.realTimeOn = 0;
        ASSERT_EQ(store.SetRaw(SECTION_PROTECTION, &state), 0);
        ASSERT_EQ(store.Save(kSettingsPath), 0);
    }
    std::vector<ScheduleEntry> StoredSchedule() {
        CSettingsStore store;
        store.ResetAll(u"\\Program Files\\ZEP\\");
        store.Load(kSettingsPath);
        ScheduleSettings schedule;
        store.Get(SECTION_SCHEDULE, &schedule);
        return schedule.entries;
    }
    DWORD StoredNextRun(DWORD id) {
        for (const ScheduleEntry& e : StoredSchedule())
            if (e.id == id) return e.nextRun;
        return 0;
    }
    // The service's timed start, in seconds since 1970; 0 when none is registered.
    std::int64_t ArmedAt() {
        for (const RunAtEntry& e : ReadRunAtEntries())
            if (e.timed && zep::WideToUtf8(e.application).find("ZEPMain7") != std::string::npos) return e.unixSeconds;
        return 0;
    }
    void StartService() {
        ASSERT_EQ(Tool({"run", "\\Program Files\\ZEP\\ZEPMain7.exe"}), 0);
        ASSERT_TRUE(Eventually([&] { return FindWindowW(nullptr, u"ZEPMainSystemWnd") != nullptr; }));
    }
    void MoveClockTo(DWORD unixSeconds) {
        std::int64_t seconds = static_cast<std::int64_t>(unixSeconds) - GetTimeNow(nullptr);
        ASSERT_EQ(Tool({"time", (seconds >= 0 ? "+" : "") + std::to_string(seconds)}), 0);
    }
    static ScheduleEntry Entry(DWORD id, DWORD period, DWORD nextRun, DWORD day = 0, DWORD time = 0) {
        return ScheduleEntry{id, nextRun, period, day, time, 0, 0};
    }

    // An update server without an index: each update asks it once and fails.
    zep::testing::CLoopbackServer server{[](const zep::testing::RecordedRequest&, int) {
        return zep::testing::Reply::Status(404, "Not Found");
    }, 120000};
};

TEST_F(ScheduledTasks, AScanAndAnUpdateRunAtTheTimedStartAndAreArmedForTheirNextRuns) {
    WriteHost("Program Files/ZEP/zep20sym.avc", TestBases());
    const DWORD due = GetTimeNow(nullptr) + 120;
    StoreSchedule({Entry(SCHEDULE_ID_SCAN, 7200, due), Entry(SCHEDULE_ID_UPDATE, 3600, due)}, server.Url());
    StartService();
    ASSERT_TRUE(Eventually([&] { return ArmedAt() == due; })) << ArmedAt() << " " << due;
    EXPECT_TRUE(LoggedOfType(QR_EV_UPDATE_RESULT).empty());
    EXPECT_TRUE(LoggedOfType(QR_EV_SCAN_FILES_RESULT).empty());
    MoveClockTo(due + 2);
    ASSERT_TRUE(Eventually([&] { return !LoggedOfType(QR_EV_UPDATE_RESULT).empty(); }, 30000));
    ASSERT_TRUE(Eventually([&] { return !LoggedOfType(QR_EV_SCAN_FILES_RESULT).empty(); }, 60000));
    EXPECT_TRUE(Eventually([&] {
        return StoredNextRun(SCHEDULE_ID_UPDATE) == due + 3600 && StoredNextRun(SCHEDULE_ID_SCAN) == due + 7200;
    }, 20000)) << StoredNextRun(SCHEDULE_ID_UPDATE) << " " << StoredNextRun(SCHEDULE_ID_SCAN) << " due " << due
                << " records " << [&] {
                       std::string types;
                       for (auto& e : Logged()) types += std::to_string(e.type) + ",";
                       return types;
                   }();
    EXPECT_TRUE(Eventually([&] { return ArmedAt() == due + 3600; })) << ArmedAt();
    auto updates = LoggedOfType(QR_EV_UPDATE_RESULT);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].numbers, std::vector<DWORD>{UPDATE_FAILED});
    auto scans = LoggedOfType(QR_EV_SCAN_FILES_RESULT);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].texts.at(0), u"\\") << "the scheduled scan is the whole device";
    EXPECT_GT(scans[0].numbers.at(0), 0u) << "objects scanned";
    EXPECT_EQ(ServiceProcesses(), 1) << "the timed start handed its word to the running service";
}

TEST_F(ScheduledTasks, AMonthlyUpdateOnDay31MovesOnPastAThirtyDayMonth) {
    ASSERT_EQ(Tool({"time", "2026-03-31T07:58:00"}), 0);
    StoreSchedule({Entry(SCHEDULE_ID_UPDATE, SCHEDULE_PERIOD_MONTHLY, 0, 31, 8u << 16)}, server.Url());
    StartService();
    const DWORD march31 = MakeLocalTime(2026, 3, 31, 8, 0, 0);
    ASSERT_TRUE(Eventually([&] { return ArmedAt() == march31; })) << ArmedAt();
    MoveClockTo(march31 + 1);
    ASSERT_TRUE(Eventually([&] { return !LoggedOfType(QR_EV_UPDATE_RESULT).empty(); }, 30000));
    // April has no day 31: its run moves on to 1 May.
    const DWORD may1 = MakeLocalTime(2026, 5, 1, 8, 0, 0);
    EXPECT_TRUE(Eventually([&] { return StoredNextRun(SCHEDULE_ID_UPDATE) == may1; }, 20000))
        << StoredNextRun(SCHEDULE_ID_UPDATE);
    EXPECT_TRUE(Eventually([&] { return ArmedAt() == may1; })) << ArmedAt();
}

}  // namespace
}  // namespace zep::service::testing
