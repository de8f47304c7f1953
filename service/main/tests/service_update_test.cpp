// The bases update on a booted test device: updates against update servers on 127.0.0.1 with
// the service started in the test process, the install of new bases and its refusals, the
// event-log records of each server asked, and the private download file.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bases_install.h"
#include "bases_writer.h"
#include "c_update_task.h"
#include "library_bindings.h"
#include "index_fixture.h"
#include "loopback_server.h"
#include "main_window_fixture.h"
#include "private_download_file.h"
#include "protection_service.h"
#include "service_fixture.h"
#include "update_task.h"
#include "zep/connmgr.h"
#include "zep/engine/scrambler.h"
#include "zep/engine/zep_codes.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/store/path_settings.h"
#include "zep/store/product_status.h"
#include "zep/store/schedule_settings.h"
#include "zep/store/time_conversions.h"
#include "zep/store/update_source_settings.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/window.h"

namespace zep::service::testing {
namespace {

using zep::testing::CLoopbackServer;
using zep::testing::RecordedRequest;
using zep::testing::Reply;

// Relative to the device's root on the host; device.Host turns it into a real path. Code under
// test sees the same file as \Program Files\ZEP\zep20sym.avc.
constexpr char kBasesHost[] = "Program Files/ZEP/zep20sym.avc";


// Builds the bytes of a bases file with one signature record, so that two versions differ in date
// and record name and can be compared byte for byte. The date is written year first here, while
// MakeIndex takes it day first: bases of 2026-12-18 go with an index of 18122026. A parse error
// fails the test but does not stop it, so Build still runs.
std::string Bases(const std::string& date, const std::string& name, bool badChecksum = false) {
    CBasesWriter writer;
    std::istringstream in("date " + date + "\nsig " + name + " 00112233445566778899aabbccddeeff\n");
    std::string error;
    EXPECT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
    // Has to come before Build, which produces the finished bytes.
    writer.SetBadChecksum(badChecksum);
    std::vector<std::uint8_t> bytes = writer.Build();
    return std::string(bytes.begin(), bytes.end());
}

// One callback call in comparable form. Depending on the code either text or number is filled and
// the other stays empty or 0, so the defaulted comparison can check a whole sequence of events at
// once.
struct UpdateEvent {
    int source;
    int code;
    std::u16string text;  // the source or URL of EVENT_UPDATE_REQUEST
    std::intptr_t number;  // the param of the other codes
    int value;
    bool operator==(const UpdateEvent&) const = default;
};

// Keeps the events in the order of their arrival. The mutex lets them come in on one thread while
// the test reads them on another.
class CRecordingCallback : public IUpdateCallback {
public:
    int OnUpdateEvent(int source, int code, const void* param, int value) override {
        std::lock_guard hold(lock_);
        UpdateEvent e{source, code, {}, 0, value};
        // The text is copied during the call, so the record does not depend on how long the sender
        // keeps the string. A null pointer is recorded as empty text.
        if (code == EVENT_UPDATE_REQUEST) e.text = param ? static_cast<const WCHAR*>(param) : u"";
        else e.number = reinterpret_cast<std::intptr_t>(param);
        events_.push_back(e);
        return 0;
    }
    // Returns a copy made under the lock, so the caller can walk it while further events arrive.
    std::vector<UpdateEvent> Events() {
        std::lock_guard hold(lock_);
        return events_;
    }
    std::vector<int> Codes() {
        std::vector<int> codes;
        // Events() takes the lock and hands out a copy. Holding lock_ here as well would deadlock,
        // since std::mutex is not recursive.
        for (auto& e : Events()) codes.push_back(e.code);
        return codes;
    }

private:
    std::mutex lock_;
    std::vector<UpdateEvent> events_;
};

// The task's owner: records the states and destroys the task at its end, as the task list does.
class CTaskOwnerStandIn : public ITaskOwner {
public:
    // A manual-reset event that starts unset. Once the end has been reported it stays set, so a
    // wait that begins after the task finished returns at once.
    CTaskOwnerStandIn() : finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    int OnTaskState(CTask*, int state, int result, int) override {
        states.push_back(state);
        if (state == TASK_FINISHED) {
            // Stored before the event is set, so the thread that wakes from WaitFinished reads the
            // final value. The parameter hides the member, hence this->.
            this->result = result;
            SetEvent(finished_.get());
        }
        return 0;
    }
    // Gives up after 60 seconds and returns false, so a task that hangs shows as a failed
    // expectation instead of blocking the test run.
    bool WaitFinished() { return WaitForSingleObject(finished_.get(), 60000) == WAIT_OBJECT_0; }
    std::vector<int> states;
    // Stays -1 until TASK_FINISHED; the result passed along with earlier states is ignored.
    int result = -1;

private:
    zep::UniqueHandle finished_;
};

// An update server: the index and the files it names.
class CUpdateServer {
public:
    CUpdateServer(std::string index, std::string basesBody)
        : index_(std::move(index)), bases_(std::move(basesBody)),
          server_([this](const RecordedRequest& r, int) { return Answer(r); }) {}
    // Widens character by character, which is enough for an ASCII URL.
    std::u16string Url() const { std::string u = server_.Url(); return std::u16string(u.begin(), u.end()); }
    // The address without a scheme, as the entries of the server list are written.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

private:
    // Runs for each request to the loopback server. An empty index or empty bases body stands for
    // a file the server does not have and gives 404, as does any other path. A test thus makes a
    // failing server by passing an empty index.
    Reply Answer(const RecordedRequest& r) {
        if (r.Target() == "/index/mobile.xml")
            return index_.empty() ? Reply::Status(404, "Not Found") : Reply::Ok(index_);
        if (r.Target() == "/bases/zep20sym.avc" && !bases_.empty()) return Reply::Ok(bases_);
        return Reply::Status(404, "Not Found");
    }
    std::string index_;
    std::string bases_;
    // Declared last on purpose. Members are built in this order and destroyed in reverse, so
    // index_ and bases_ exist for as long as the server can call Answer.
    CLoopbackServer server_;
};

// Stands for the main window: handles nothing of its own.
class CPlainWindow : public zep::CWindow {
public:
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) override { return FALSE; }
};

// A booted device with bases of 2012-01-15 and the service started in the test process. Derived
// fixtures change the starting state through BeforeStart and say through OldBasesLoad whether the
// service is expected to have loaded its bases.
class ServiceUpdate : public BootedDevice {
protected:
    CProtectionService* service = nullptr;
    CPlainWindow window;
    const std::string oldBases = Bases("2012-01-15", "Old.Record");

    void SetUp() override {
        BootedDevice::SetUp();
        zep::SetConnMgrResultForTest(S_OK);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
        // The bases must be in place before StartService, because the check below expects the
        // service to have loaded them by the time it returns.
        WriteHost(kBasesHost, oldBases);
        zep::SetProcessImagePath(kServiceImage);
        ASSERT_NE(CreateTestWindow(window, u"ServiceUpdateTest", u"main"), nullptr);
        service = GetService();
        // The last point at which a derived fixture can replace files or settings that the service
        // finds at its start.
        BeforeStart();
        ASSERT_EQ(service->StartService(window.Handle()), S_OK);
        if (OldBasesLoad()) {
            ASSERT_TRUE(Zepe().initialised) << "the old bases loaded";
        }
    }
    virtual void BeforeStart() {}
    virtual bool OldBasesLoad() const { return true; }

    // Writes the source straight into the settings store. The copy is bounded by
    // UPDATE_SOURCE_CHARS, and the rest of the record is zero.
    void SetSource(const std::u16string& source) {
        UpdateSourceSettings settings{};
        zep::WideCopy(settings.source, UPDATE_SOURCE_CHARS, source);
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_UPDATE_SOURCE, &settings), 0);
    }
    std::string InstalledBases() { return zep::testing::ReadHostFile(device.Host(kBasesHost)); }
    // Asks the service and not the file, so a new year here shows that the bases were reloaded and
    // not merely copied.
    int BasesYear() {
        ProductStatus status{};
        service->GetSetting(SECTION_STATUS, &status, nullptr);
        return status.bases.year;
    }
    // Files below the device's temp folder and beside the bases, other than the bases.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> found;
        for (const char* folder : {"Temp", "Program Files/ZEP"}) {
            // With an error_code a folder that cannot be opened yields an empty walk instead of an
            // exception, so a missing Temp folder counts as having no leftovers.
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(device.Host(folder), ec)) {
                std::string name = e.path().filename().string();
                // The dot at the end of the second prefix matters: it matches zep20sym.avc.old and
                // zep20sym.avc.tmp but not zep20sym.avc itself.
                if (name.rfind("zepupd-", 0) == 0 || name.rfind("zep20sym.avc.", 0) == 0) found.push_back(name);
                if (name.rfind("zepupd-", 0) == 0)
                    for (const auto& inner : std::filesystem::directory_iterator(e.path(), ec)) found.push_back(inner.path().filename().string());
            }
        }
        return found;
    }
    // One update through the task, as the task list runs it; the task's end result.
    int RunUpdate(CRecordingCallback* callback) {
        CTaskOwnerStandIn owner;
        TaskContext context{0x42, &service->EventLog()};
        CTask* task = CreateUpdateTask(&owner, TASK_TYPE_UPDATE, context);
        EXPECT_NE(task, nullptr);
        if (!task) return -1;
        // Start reports just that the update began. How it ended arrives through the owner as the
        // result of TASK_FINISHED.
        EXPECT_EQ(task->Start(callback, window.Handle(), nullptr), UPDATE_START_OK);
        // The task may be deleted only after it has reported its end, because until then it still
        // calls the owner and the callback.
        EXPECT_TRUE(owner.WaitFinished());
        delete task;
        EXPECT_EQ(owner.states, (std::vector<int>{TASK_STARTED, TASK_FINISHED}));
        return owner.result;
    }
    std::vector<DWORD> UpdateRecords() {
        std::vector<DWORD> results;
        // The first number of a record is the UpdateResult for the server asked. Records add up
        // over a test, so a second update returns the first one's record too.
        for (auto& e : LoggedOfType(QR_EV_UPDATE_RESULT)) results.push_back(e.numbers.at(0));
        return results;
    }
};

// The whole successful path: the index date 18122026 is later than the installed 2012-01-15, so
// the file is downloaded, checked, put in place and loaded. Each stage is checked by its own
// trace: the events, the file's bytes, the year the service reports, the log record and the
// absence of leftovers.
TEST_F(ServiceUpdate, NewerBasesAreInstalledAndReloaded) {
    const std::string newBases = Bases("2026-12-18", "New.Record");
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "zep20sym.avc"), newBases);
    SetSource(server.Url());
    // A file planted where the download used to go is neither read nor written.
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    WriteHost("Temp/temp.dat", "planted");
    CRecordingCallback callback;
    EXPECT_EQ(RunUpdate(&callback), UPDATE_DOWNLOADED);
    // The leading 2 is the task's source, as the test of the missing export also checks. The
    // request carries the server's URL as text, the download its UpdateResult and the install its
    // HRESULT as a number.
    EXPECT_EQ(callback.Events(),
              (std::vector<UpdateEvent>{{2, EVENT_UPDATE_STARTED, u"", 0, 0},
                                        {2, EVENT_UPDATE_REQUEST, server.Url(), 0, 0},
                                        {2, EVENT_UPDATE_DOWNLOADED, u"", UPDATE_DOWNLOADED, 0},
                                        {2, EVENT_UPDATE_INSTALLED, u"", S_OK, 0},
                                        {2, EVENT_UPDATE_FINISHED, u"", 0, 0}}));
    EXPECT_EQ(InstalledBases(), newBases);
    EXPECT_EQ(BasesYear(), 2026) << "the engine reloaded the new bases";
    EXPECT_EQ(UpdateRecords(), std::vector<DWORD>{UPDATE_DOWNLOADED});
    EXPECT_EQ(zep::testing::ReadHostFile(device.Host("Temp/temp.dat")), "planted");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Bases that did not load at the start, and real-time protection switched off since: an update
// starts the service again, which loads no scanner for the monitor on the way.
class ServiceUpdateOverBrokenBases : public ServiceUpdate {
protected:
    void BeforeStart() override {
        // Half of a valid file, so the service starts but its scanner does not load.
        WriteHost(kBasesHost, oldBases.substr(0, oldBases.size() / 2));
        ProtectionState state{};
        GetSettingsStore()->Get(SECTION_PROTECTION, &state);
        state.realTimeOn = 1;
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_PROTECTION, &state), 0);
    }
    // Skips the check in SetUp that the engine is initialised, which cannot hold with these bases.
    bool OldBasesLoad() const override { return false; }
};

// The install puts the old file back when the reload fails. If the reload were judged by the load
// error left from the start, good bases would be taken out again for the broken ones, so the test
// checks the install event, the file and the current load result.
TEST_F(ServiceUpdateOverBrokenBases, GoodBasesReplaceBrokenOnesAndStay) {
    ASSERT_NE(service->ScannerLoadResult(), S_OK) << "the broken bases did not load";
    ProtectionState state{};
    GetSettingsStore()->Get(SECTION_PROTECTION, &state);
    state.realTimeOn = 0;
    // Goes through the running service this time, unlike the raw write in BeforeStart that came
    // before its start.
    ASSERT_EQ(service->SetSettingInternal(SECTION_PROTECTION, &state), 0);
    const std::string newBases = Bases("2026-12-18", "New.Record");
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "zep20sym.avc"), newBases);
    SetSource(server.Url());
    CRecordingCallback callback;
    EXPECT_EQ(RunUpdate(&callback), UPDATE_DOWNLOADED);
    // Index 3 is the install event, after the start, the request and the download.
    EXPECT_EQ(callback.Events().at(3), (UpdateEvent{2, EVENT_UPDATE_INSTALLED, u"", S_OK, 0}))
        << "the new bases load, so the install succeeded";
    EXPECT_EQ(InstalledBases(), newBases) << "never the broken bases put back";
    EXPECT_EQ(service->ScannerLoadResult(), S_OK);
}

// Two updates that must leave the bases alone. The index date 15012012 equals that of the
// installed bases, so nothing is newer; the empty index gives 404, so the server fails. In both
// cases the server does hold newer bases, so a download made by mistake would show in
// InstalledBases.
TEST_F(ServiceUpdate, CurrentBasesAreNotNeededAndAFailedServerInstallsNothing) {
    struct Case {
        std::string index;
        UpdateResult result;
    } cases[] = {{zep::testing::MakeIndex("15012012", "bases", "zep20sym.avc"), UPDATE_NOT_NEEDED},
                 {"", UPDATE_FAILED}};
    std::vector<DWORD> expectedRecords;
    for (const Case& c : cases) {
        CUpdateServer server(c.index, Bases("2026-12-18", "New.Record"));
        SetSource(server.Url());
        CRecordingCallback callback;
        EXPECT_EQ(RunUpdate(&callback), c.result);
        // No EVENT_UPDATE_INSTALLED: the install step is not reached unless something was
        // downloaded.
        EXPECT_EQ(callback.Codes(), (std::vector<int>{EVENT_UPDATE_STARTED, EVENT_UPDATE_REQUEST,
                                                      EVENT_UPDATE_DOWNLOADED, EVENT_UPDATE_FINISHED}));
        EXPECT_EQ(callback.Events()[2].number, c.result);
        EXPECT_EQ(InstalledBases(), oldBases);
        // The log is not cleared between the cases, so the second pass expects two records:
        // UPDATE_NOT_NEEDED, then UPDATE_FAILED.
        expectedRecords.push_back(static_cast<DWORD>(c.result));
        EXPECT_EQ(UpdateRecords(), expectedRecords);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    EXPECT_EQ(BasesYear(), 2012);
}

// The download and the install are judged separately. The transfer itself succeeds, so the task
// still ends with UPDATE_DOWNLOADED, and the refusal shows in the number of the install event.
TEST_F(ServiceUpdate, ADamagedDownloadIsRefusedAndTheOldBasesStay) {
    CUpdateServer server(zep::testing::MakeIndex("18122026", "bases", "zep20sym.avc"),
                         Bases("2026-12-18", "New.Record", /*badChecksum=*/true));
    SetSource(server.Url());
    CRecordingCallback callback;
    EXPECT_EQ(RunUpdate(&callback), UPDATE_DOWNLOADED);
    auto events = callback.Events();
    // An assertion, because the lines below index into the list and would read past its end if
    // events were missing.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].code, EVENT_UPDATE_INSTALLED);
    EXPECT_EQ(events[3].number, ZEP_E_INVALID_BASES);
    EXPECT_EQ(InstalledBases(), oldBases);
    EXPECT_EQ(BasesYear(), 2012);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(ServiceUpdate, AnEmptySourceWalksTheServerListWithOneRecordPerServer) {
    // Neither server has an index, so the first one fails and the walk has to go on to the second.
    CUpdateServer first("", ""), second("", "");
    // The list is one line with $ between its parts: the word servers, then a host and port for
    // each server.
    std::string plain = "servers$" + first.HostPort() + "$" + second.HostPort();
    std::uint8_t state = 0;
    // Works in place: after this call plain holds the stored form that is written to list.vsl. The
    // state starts at 0 for a new text.
    ScrambleBytes(plain.data(), static_cast<DWORD>(plain.size()), SCRAMBLE_TO_STORED, state);
    WriteHost("Program Files/ZEP/list.vsl", plain);
    SetSource(u"");
    CRecordingCallback callback;
    EXPECT_EQ(RunUpdate(&callback), UPDATE_FAILED);
    // The dialog sees the task's own events; the servers asked reach the task and its records.
    EXPECT_EQ(callback.Codes(), (std::vector<int>{EVENT_UPDATE_STARTED, EVENT_UPDATE_REQUEST, EVENT_UPDATE_DOWNLOADED,
                                                  EVENT_UPDATE_FINISHED}));
    EXPECT_EQ(callback.Events()[1].text, u"") << "the task reports its (empty) source";
    // Two records although the callback saw a single request: one failure for each server in the
    // list.
    EXPECT_EQ(UpdateRecords(), (std::vector<DWORD>{UPDATE_FAILED, UPDATE_FAILED}));
}

// The library is found but lacks the function the task needs, so Start fails before anything runs.
// That is why the owner hears of no state and the task can be deleted without waiting.
TEST_F(ServiceUpdate, AnUpdaterWithoutItsExportDoesNotStartAndStopIsRefused) {
    // The program folder comes first in the search order: this library has no DownloadUpdate.
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/guistandin.so", device.Host("Program Files/ZEP/updater.so"),
                               std::filesystem::copy_options::overwrite_existing);
    CTaskOwnerStandIn owner;
    CTask* task = CreateUpdateTask(&owner, TASK_TYPE_UPDATE, TaskContext{1, &service->EventLog()});
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->source, 2u);
    EXPECT_EQ(task->type, TASK_TYPE_UPDATE);
    // The date comes from the installed bases file, 2012-01-15, as local midnight.
    EXPECT_EQ(static_cast<CUpdateTask*>(task)->InstalledBasesDate(), MakeLocalTime(2012, 1, 15, 0, 0, 0));
    EXPECT_EQ(task->Start(nullptr, nullptr, nullptr), UPDATE_START_NO_UPDATER);
    // Here 1 is the refusal, as no update is running that could be stopped.
    EXPECT_EQ(task->Stop(), 1);
    delete task;
    EXPECT_TRUE(owner.states.empty());
    // Without bases the download is told the date 0: anything the server has is newer.
    std::filesystem::remove(device.Host(kBasesHost));
    task = CreateUpdateTask(&owner, TASK_TYPE_UPDATE, TaskContext{1, &service->EventLog()});
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(static_cast<CUpdateTask*>(task)->InstalledBasesDate(), 0u);
    delete task;
}

// The update as the GUI starts it: through the host interface, with the main window taking the
// task's end.
class UpdateThroughHost : public MainWindowDevice {
protected:
    // A member of the fixture, so it is already listening when BeforeStart stores its URL, and it
    // outlives the update.
    CUpdateServer server{zep::testing::MakeIndex("18122026", "bases", "zep20sym.avc"), Bases("2026-12-18", "New")};
    DWORD before = 0;

    void BeforeStart() override {
        WriteHost(kBasesHost, Bases("2012-01-15", "Old"));
        UpdateSourceSettings source{};
        zep::WideCopy(source.source, UPDATE_SOURCE_CHARS, server.Url());
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_UPDATE_SOURCE, &source), 0);
        // The entry's time lies 100 in the past and its period is 3600. After the update the time
        // is expected to be now - 100 + 3600, that is now + 3500.
        before = GetTimeNow(nullptr) - 100;
        ScheduleSettings schedule;
        schedule.entries = {ScheduleEntry{SCHEDULE_ID_UPDATE, before, 3600, 0, 0, 0, 0}};
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_SCHEDULE, &schedule), 0);
    }
};

TEST_F(UpdateThroughHost, StartUpdateInstallsTheBasesAndTheUpdateEntryMovesOn) {
    CProtectionService* service = GetService();
    IAppHost* host = service;
    CRecordingCallback callback;
    ASSERT_EQ(host->StartUpdate(&callback), S_OK);
    // The main window takes the task's end as a message, so this thread has to pump messages while
    // it waits. A count of 0 means the task has finished and left the list.
    ASSERT_TRUE(PumpUntil([&] { return service->Tasks().Count() == 0; }));
    EXPECT_EQ(callback.Codes(), (std::vector<int>{EVENT_UPDATE_STARTED, EVENT_UPDATE_REQUEST, EVENT_UPDATE_DOWNLOADED,
                                                  EVENT_UPDATE_INSTALLED, EVENT_UPDATE_FINISHED}));
    EXPECT_EQ(callback.Events()[3].number, S_OK);
    EXPECT_EQ(zep::testing::ReadHostFile(device.Host(kBasesHost)), Bases("2026-12-18", "New"));
    ProductStatus status{};
    service->GetSetting(SECTION_STATUS, &status, nullptr);
    EXPECT_EQ(status.bases.year, 2026);
    // One record for the server asked, with the task's own tag and the server's URL.
    auto records = LoggedOfType(QR_EV_UPDATE_RESULT);
    ASSERT_EQ(records.size(), 1u);
    // The record holds one text followed by one number, which the next two checks read.
    EXPECT_EQ(records[0].kinds, "tn");
    EXPECT_EQ(records[0].texts, std::vector<std::u16string>{server.Url()});
    EXPECT_EQ(records[0].numbers, std::vector<DWORD>{UPDATE_DOWNLOADED});
    EXPECT_NE(records[0].tag, EVENT_TASK_NONE);
    // A manual update counts as scheduled: the update entry's next run follows from it.
    DWORD entry[7] = {};
    // Fills seven values in the order of the ScheduleEntry fields, so entry[1] is the time that
    // BeforeStart set to before.
    ASSERT_EQ(host->GetScheduleEntry(SCHEDULE_ID_UPDATE, entry), 0);
    EXPECT_EQ(entry[1], before + 3600);
}

}  // namespace
}  // namespace zep::service::testing

namespace zep::service::testing {
namespace {

// The install on its own, with reloads that succeed and fail as the test says.
class BasesInstall : public ::testing::Test {
protected:
    zep::testing::TempDevice device;
    void SetUp() override {
        // The bases folder has to exist for an install to succeed; a target in a missing folder
        // gives E_FAIL, as a later test checks.
        std::filesystem::create_directories(device.Host("Program Files/ZEP"));
        std::filesystem::create_directories(device.Host("Temp"));
    }
    std::string Read(const char* relative) { return zep::testing::ReadHostFile(device.Host(relative)); }
    void WriteHost(const std::string& relative, const std::string& bytes) { WriteHostBytes(device.Host(relative), bytes); }
};

// Follows an install whose reload fails: the new file is put in place, the reload runs, and on its
// error the old file returns and the error is passed on to the caller. The reload reads the bases
// itself, which proves that the swap comes before it.
TEST_F(BasesInstall, AFailedReloadPutsTheOldBasesBack) {
    const std::string oldBases = Bases("2012-01-15", "Old"), newBases = Bases("2026-12-18", "New");
    WriteHost(kBasesHost, oldBases);
    WriteHost("Temp/new.dat", newBases);
    const WCHAR* bases = u"\\Program Files\\ZEP\\zep20sym.avc";
    std::string seenByReload;
    EXPECT_EQ(InstallBases(u"\\Temp\\new.dat", bases,
                           [&] {
                               seenByReload = Read(kBasesHost);
                               return ZEP_E_INVALID_BASES;
                           }),
              ZEP_E_INVALID_BASES);
    EXPECT_EQ(seenByReload, newBases) << "the reload saw the new bases in place";
    EXPECT_EQ(Read(kBasesHost), oldBases);
    EXPECT_FALSE(std::filesystem::exists(device.Host("Program Files/ZEP/zep20sym.avc.old")));
    EXPECT_FALSE(std::filesystem::exists(device.Host("Program Files/ZEP/zep20sym.avc.tmp")));

    // Uses the same download again, which also shows that the failed install left \Temp\new.dat
    // where it was.
    EXPECT_EQ(InstallBases(u"\\Temp\\new.dat", bases, [] { return S_OK; }), S_OK);
    EXPECT_EQ(Read(kBasesHost), newBases);
    EXPECT_FALSE(std::filesystem::exists(device.Host("Program Files/ZEP/zep20sym.avc.old")));
}

// If the installs overlapped, the second could take the first one's new bases for the old ones and
// put those back. Here a is held inside its reload while b starts. When they take turns, a
// restores the old bases first, then b swaps, fails and restores the same old bases.
TEST_F(BasesInstall, TwoUpdatesInstallingAtOnceTakeTurns) {
    // Two update tasks may run at once; each install's way back must stay its own.
    const std::string oldBases = Bases("2012-01-15", "Old");
    WriteHost(kBasesHost, oldBases);
    WriteHost("Temp/a.dat", Bases("2026-12-18", "A"));
    WriteHost("Temp/b.dat", Bases("2026-12-19", "B"));
    const WCHAR* bases = u"\\Program Files\\ZEP\\zep20sym.avc";
    std::atomic<bool> firstReloading{false}, secondDone{false};
    // Plain variables are enough: each is written by one thread and read after the joins.
    HRESULT first = S_OK, second = S_OK;
    std::thread a([&] {
        first = InstallBases(u"\\Temp\\a.dat", bases, [&] {
            firstReloading = true;
            // Waits at most 50 times 10 ms, about half a second. The limit is needed because b
            // cannot finish while it waits for its turn, so secondDone stays false until a has
            // returned.
            for (int i = 0; i < 50 && !secondDone; ++i) Sleep(10);
            return ZEP_E_INVALID_BASES;
        });
    });
    while (!firstReloading) Sleep(1);
    // Started once a is inside its reload, so the two installs are certain to meet.
    std::thread b([&] {
        second = InstallBases(u"\\Temp\\b.dat", bases, [] { return ZEP_E_INVALID_BASES; });
        secondDone = true;
    });
    a.join();
    b.join();
    EXPECT_EQ(first, ZEP_E_INVALID_BASES);
    EXPECT_EQ(second, ZEP_E_INVALID_BASES);
    EXPECT_EQ(Read(kBasesHost), oldBases) << "neither reload took its bases: the old ones are back";
    EXPECT_FALSE(std::filesystem::exists(device.Host("Program Files/ZEP/zep20sym.avc.old")));
}

// A file that is not valid bases is refused before the swap: the reload is not called and the
// installed file keeps its bytes. The old bases are written once, before the loop, so each case
// also depends on the earlier ones having left them alone.
TEST_F(BasesInstall, DownloadsTheEngineWouldRefuseNeverReachTheBases) {
    const std::string oldBases = Bases("2012-01-15", "Old");
    std::string good = Bases("2026-12-18", "New");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"bad checksum", Bases("2026-12-18", "New", true)},
        {"cut short", good.substr(0, good.size() - 7)},
        {"empty", ""},
        {"not bases", "<html>503</html>"},
    };
    const WCHAR* bases = u"\\Program Files\\ZEP\\zep20sym.avc";
    WriteHost(kBasesHost, oldBases);
    for (const Case& c : cases) {
        WriteHost("Temp/new.dat", c.bytes);
        bool reloaded = false;
        EXPECT_EQ(InstallBases(u"\\Temp\\new.dat", bases, [&] { reloaded = true; return S_OK; }), ZEP_E_INVALID_BASES)
            << c.what;
        EXPECT_FALSE(reloaded);
        EXPECT_EQ(Read(kBasesHost), oldBases) << c.what;
    }
    // A download that cannot be put in place (the bases folder is gone) leaves nothing behind.
    WriteHost("Temp/new.dat", good);
    // The download is valid this time, so the error is E_FAIL for the failed placement and not
    // ZEP_E_INVALID_BASES.
    EXPECT_EQ(InstallBases(u"\\Temp\\new.dat", u"\\Missing\\zep20sym.avc", [] { return S_OK; }), E_FAIL);
}

// Create makes a new folder and an empty place for the download in it, and the destructor removes
// both. Two objects with the same parent get different folders, so updates that run at once do not
// share a file.
TEST_F(BasesInstall, EachDownloadFileIsNewInAFolderOfItsOwnAndGoesAway) {
    std::u16string firstFolder, firstFile;
    {
        CPrivateDownloadFile a, b;
        ASSERT_TRUE(a.Create(u"\\Temp"));
        ASSERT_TRUE(b.Create(u"\\Temp"));
        EXPECT_NE(a.Folder(), b.Folder());
        // The refused second call leaves the first file as it was; its path is read and found to
        // exist below.
        EXPECT_FALSE(a.Create(u"\\Temp")) << "one file per object";
        // Copied as strings, because the object and its paths are gone by the time the checks
        // after the block run.
        firstFolder = a.Folder();
        firstFile = a.Path();
        EXPECT_NE(GetFileAttributesW(a.Path()), INVALID_FILE_ATTRIBUTES);
        // The prefix that Leftovers looks for in the tests above.
        EXPECT_EQ(firstFile.rfind(u"\\Temp\\zepupd-", 0), 0u);
    }
    EXPECT_EQ(GetFileAttributesW(firstFile.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(firstFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    // A parent that cannot be made: no file.
    WriteHost("Temp/file", "x");
    CPrivateDownloadFile c;
    // The parent is an ordinary file here, so no folder can be made inside it.
    EXPECT_FALSE(c.Create(u"\\Temp\\file"));
}

}  // namespace
}  // namespace zep::service::testing
