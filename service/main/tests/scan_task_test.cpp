// Scan tasks on a booted device through the host interface as the GUI calls it, over the real
// zepe with bases that detect the public test file: folder scans and their answers, the whole
// device in its two phases, Stop, the scans that cannot run, and a task's end.
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "bases_writer.h"
#include "library_bindings.h"
#include "main_window_fixture.h"
#include "scan_sink_fixture.h"
#include "scan_task.h"
#include "sdk_proxy.h"
#include "service_log.h"
#include "zep/handle.h"
#include "zep/store/product_status.h"
#include "zep/store/protection_state.h"
#include "zep/store/scan_settings.h"
#include "zep/store/time_conversions.h"

namespace zep::service::testing {
namespace {

// The public test file, put together here so that no file of the repository holds it.
std::string TestFileText() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$" + "H+H*";
}
constexpr char16_t kDetection[] = u"AV-Test-File.Standard";

std::string TestBases() {
    CBasesWriter writer;
    std::istringstream in("date 2012-01-15\nsig AV-Test-File.Standard " + BasesHex(TestFileText().substr(0, 32)) + "\n");
    std::string error;
    EXPECT_TRUE(ParseBasesDescription(in, writer, &error)) << error;
    std::vector<std::uint8_t> bytes = writer.Build();
    return std::string(bytes.begin(), bytes.end());
}

class ScanTasks : public MainWindowDevice {
protected:
    CProtectionService* service = nullptr;
    IAppHost* host = nullptr;

    void BeforeStart() override {
        if (WithBases()) WriteHost("Program Files/ZEP/zep20sym.avc", TestBases());
        // The file monitor stays off: only the tasks act on the test files.
        ProtectionState state{};
        GetSettingsStore()->Get(SECTION_PROTECTION, &state);
        state.realTimeOn = 0;
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_PROTECTION, &state), 0);
    }
    void SetUp() override {
        MainWindowDevice::SetUp();
        service = GetService();
        host = service;
    }
    virtual bool WithBases() const { return true; }

    bool HostExists(const std::string& relative) { return std::filesystem::exists(device.Host(relative)); }
    void MakeScanFolder() {
        std::filesystem::remove_all(device.Host("Scan"));
        WriteHost("Scan/readme.txt", std::string(500, 'r'));
        // No subfolder: a file deleted while the walk holds a nested folder open is now and then
        // refused by the layer (a sharing violation), which is none of the task's business.
        WriteHost("Scan/found.com", TestFileText());
        WriteHost("Scan/found2.com", TestFileText());
    }
    void SetScanSettings(DWORD value) {
        ScanSettings settings{0, value};
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_SCAN, &settings), 0);
    }
    // Runs the main thread's messages until done holds (the questions and the task posts).
    bool TasksEnd() {
        return PumpUntil([&] { return service->Tasks().Count() == 0; });
    }
    DWORD LastFullScan() {
        ProductStatus status{};
        EXPECT_EQ(host->GetSetting(SECTION_STATUS, &status, nullptr), 0);
        return status.lastFullScan;
    }
    BYTE NextTag() { return static_cast<BYTE>(NextTaskTag(service->EventLog())); }
    CTask* CreateScan(IScanSink* sink, const WCHAR* path) {
        TaskContext context{NextTaskTag(service->EventLog()), &service->EventLog()};
        return service->Tasks().CreateTask(TASK_TYPE_SCAN, context, sink, path, FALSE);
    }
    std::vector<LoggedEvent> Summaries() { return LoggedOfType(QR_EV_SCAN_FILES_RESULT); }
};

// The summary's fields in order: path; objects; 0; detections; cured; quarantined; deleted; skipped.
void ExpectSummary(const LoggedEvent& summary, const std::u16string& path, BYTE tag, std::vector<DWORD> numbers) {
    EXPECT_EQ(summary.kinds, "tnnnnnnn");
    ASSERT_EQ(summary.texts.size(), 1u);
    EXPECT_EQ(summary.texts[0], path);
    EXPECT_EQ(summary.tag, tag);
    EXPECT_EQ(summary.numbers, numbers);
}

TEST_F(ScanTasks, AFolderScanCountsLogsAndActsOnEachDetection) {
    constexpr DWORD kArchives = SCAN_OPTION_ARCHIVES << 16;
    constexpr DWORD kCureElseQuarantine = SCAN_ACTION_DISINFECT_OR_QUARANTINE;
    struct Case {
        const char* what;
        DWORD settings;
        int dialogAnswer;
        int answerToObjects;  // the sink's answer to each EVENT_OBJECT_START
        DWORD deleted, quarantined, skipped, notCured;
        bool filesLeft;
    } cases[] = {
        {"quarantine", SCAN_ACTION_QUARANTINE | kArchives, 0, 0, 0, 2, 0, 0, false},
        {"delete", SCAN_ACTION_DELETE, 0, 0, 2, 0, 0, 0, false},
        {"quarantine, asked: delete", SCAN_ACTION_QUARANTINE | SCAN_ASK_USER | kArchives, SCAN_ACTION_DELETE, 0, 2, 0,
         0, 0, false},
        {"delete, asked: quarantine", SCAN_ACTION_DELETE | SCAN_ASK_USER, SCAN_ACTION_QUARANTINE, 0, 0, 2, 0, 0, false},
        {"delete, asked: leave", SCAN_ACTION_DELETE | SCAN_ASK_USER, SCAN_ACTION_REPORT, 0, 0, 0, 0, 0, true},
        {"quarantine, no dialog shown", SCAN_ACTION_QUARANTINE | SCAN_ASK_USER, -1, 0, 0, 2, 0, 0, false},
        // Not asked at the detection; the failed cure asks, and "skip" leaves the file.
        {"cure else quarantine, asked: skip", kCureElseQuarantine | SCAN_ASK_USER, SCAN_ACTION_REPORT, 0, 0, 0, 2, 2,
         true},
        {"cure else quarantine, not asked", kCureElseQuarantine, SCAN_ACTION_DELETE, 0, 0, 2, 0, 2, false},
        {"the sink skips every object", SCAN_ACTION_DELETE, 0, 1, 0, 0, 3, 0, true},
    };
    size_t summaries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RecordingSink> scan;
        BYTE tag = 0;
        size_t found = 0, deleted = 0, quarantined = 0, notCured = 0;
        // The layer now and then refuses to delete a file just closed (ERROR_SHARING_VIOLATION,
        // also seen by zepe's own tests); the task never hears of it. Such a run is repeated.
        for (int attempt = 1;; ++attempt) {
            MakeScanFolder();
            SetScanSettings(c.settings);
            Configure(0, c.dialogAnswer);
            scan = std::make_unique<RecordingSink>();
            scan->answers[EVENT_OBJECT_START] = c.answerToObjects;
            tag = NextTag();
            found = LoggedOfType(GNRL_EV_VIRUS_FOUND).size();
            deleted = LoggedOfType(GNRL_EV_OBJECT_DELETED).size();
            quarantined = LoggedOfType(GNRL_EV_OBJECT_QUARANTINED).size();
            notCured = LoggedOfType(GNRL_EV_OBJECT_NOTCURED).size();
            ASSERT_EQ(host->StartFolderScan(u"\\Scan", scan.get()), S_OK);
            ASSERT_TRUE(TasksEnd());
            bool refused = !c.filesLeft && (HostExists("Scan/found.com") || HostExists("Scan/found2.com"));
            if (!refused || attempt == 3) break;
            ++summaries;
        }
        RecordingSink& sink = *scan;

        std::vector<int> codes = sink.Codes();
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes.front(), EVENT_SCAN_FILES_PHASE);
        EXPECT_EQ(codes.back(), EVENT_SCAN_FINISHED);
        EXPECT_EQ(sink.Count(EVENT_SCAN_MEMORY_PHASE), 0u);
        const DWORD objects = sink.Count(EVENT_OBJECT_START);
        EXPECT_EQ(objects, 3u);
        const DWORD detections = c.answerToObjects == 1 ? 0 : 2;
        EXPECT_EQ(sink.Count(EVENT_DETECT), detections);
        for (const SinkEvent& e : sink.Events()) {
            if (e.code != EVENT_DETECT) continue;
            EXPECT_EQ(e.detection, kDetection);
        }
        EXPECT_EQ(sink.Count(EVENT_OBJECT_DELETED), c.deleted);
        EXPECT_EQ(sink.Count(EVENT_OBJECT_QUARANTINED), c.quarantined);
        EXPECT_EQ(HostExists("Scan/found.com"), c.filesLeft);
        EXPECT_EQ(HostExists("Scan/found2.com"), c.filesLeft);
        EXPECT_TRUE(HostExists("Scan/readme.txt"));

        std::vector<LoggedEvent> all = Summaries();
        ASSERT_EQ(all.size(), ++summaries);
        ExpectSummary(all.back(), u"\\Scan", tag, {objects, 0, detections, 0, c.quarantined, c.deleted, c.skipped});
        std::vector<LoggedEvent> virusFound = LoggedOfType(GNRL_EV_VIRUS_FOUND);
        ASSERT_EQ(virusFound.size(), found + detections);
        for (size_t i = found; i < virusFound.size(); ++i) {
            EXPECT_EQ(virusFound[i].tag, tag);
            EXPECT_EQ(virusFound[i].numbers, std::vector<DWORD>{60});
            ASSERT_EQ(virusFound[i].texts.size(), 2u);
            EXPECT_EQ(virusFound[i].texts[1], kDetection);
        }
        EXPECT_EQ(LoggedOfType(GNRL_EV_OBJECT_DELETED).size(), deleted + c.deleted);
        EXPECT_EQ(LoggedOfType(GNRL_EV_OBJECT_QUARANTINED).size(), quarantined + c.quarantined);
        EXPECT_EQ(LoggedOfType(GNRL_EV_OBJECT_NOTCURED).size(), notCured + c.notCured);
        EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u) << "the task gave its scanner back";
    }
    EXPECT_EQ(LastFullScan(), 0u) << "a folder scan is no whole-device scan";
}

TEST_F(ScanTasks, AWholeDeviceScanRunsTheProcessesThenTheFiles) {
    // A device program whose image carries the test file, with the layer beside it.
    std::filesystem::create_directories(device.Host("Apps"));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/libzepplat.so", device.Host("Apps/libzepplat.so"));
    std::filesystem::copy_file(zep::testing::BinaryDir() + "/zepeinfected", device.Host("Apps/carrier"));
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(u"\\Apps\\carrier.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    if (info.hThread && info.hThread != info.hProcess) CloseHandle(info.hThread);
    zep::UniqueHandle process(info.hProcess);
    Sleep(300);  // it joined the device's process table
    WriteHost("Scan/found.com", TestFileText());
    // Reported only: what the engine then removes is its own business (and the folder scans').
    SetScanSettings(SCAN_ACTION_REPORT);
    BYTE tag = NextTag();
    DWORD before = GetTimeNow(nullptr);

    RecordingSink sink;
    ASSERT_EQ(host->StartDeviceScan(&sink), S_OK);
    ASSERT_TRUE(TasksEnd());

    std::vector<SinkEvent> events = sink.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().code, EVENT_SCAN_MEMORY_PHASE);
    EXPECT_EQ(events.back().code, EVENT_SCAN_FINISHED);
    EXPECT_EQ(sink.Count(EVENT_SCAN_FILES_PHASE), 1u);
    EXPECT_EQ(sink.Count(EVENT_SCAN_FINISHED), 1u) << "the memory request's end is not passed on";
    size_t filesPhase = 0, carrierFound = events.size(), fileFound = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].code == EVENT_SCAN_FILES_PHASE) filesPhase = i;
        if (events[i].code != EVENT_DETECT) continue;
        if (events[i].name.find(u"carrier") != std::u16string::npos) carrierFound = std::min(carrierFound, i);
        if (events[i].name == u"\\Scan\\found.com") fileFound = i;
    }
    EXPECT_LT(carrierFound, filesPhase) << "the process is found in the first phase";
    EXPECT_GT(fileFound, filesPhase) << "the file in the second";
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "reported, left running";
    EXPECT_TRUE(HostExists("Scan/found.com"));

    std::vector<LoggedEvent> summaries = Summaries();
    ASSERT_EQ(summaries.size(), 1u) << "one summary for both phases";
    const DWORD objects = sink.Count(EVENT_OBJECT_START);
    const DWORD detections = sink.Count(EVENT_DETECT);
    EXPECT_GE(detections, 2u);
    ExpectSummary(summaries[0], u"\\", tag, {objects, 0, detections, 0, 0, 0, 0});
    EXPECT_EQ(LoggedOfType(GNRL_EV_VIRUS_FOUND).size(), detections);
    DWORD last = LastFullScan();
    EXPECT_GE(last, before);
    EXPECT_LE(last, GetTimeNow(nullptr));
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);
}

TEST_F(ScanTasks, AStoppedScanStillEndsWithItsSummaryButRecordsNoScanTime) {
    WriteHost("Scan/found.com", TestFileText());
    SetScanSettings(SCAN_ACTION_DELETE);
    // Stopped by the task's Stop, and by the sink's answer 2, each held in the files phase.
    for (bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "Stop" : "the sink's 2");
        RecordingSink sink;
        sink.holdAt = EVENT_OBJECT_START;
        sink.holdInFilesPhase = true;
        if (!byStop) sink.answers[EVENT_OBJECT_START] = 2;
        size_t summaries = Summaries().size();
        CTask* task = CreateScan(&sink, nullptr);
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return sink.Held(); }));
        if (byStop) {
            EXPECT_EQ(task->Stop(), 0);
        }
        sink.Release();
        ASSERT_TRUE(TasksEnd());
        EXPECT_EQ(sink.Codes().back(), EVENT_SCAN_FINISHED);
        std::vector<int> codes = sink.Codes();
        size_t filesPhase = std::find(codes.begin(), codes.end(), EVENT_SCAN_FILES_PHASE) - codes.begin();
        EXPECT_EQ(std::count(codes.begin() + filesPhase, codes.end(), EVENT_OBJECT_START), 1)
            << "the engine stopped at the answer 2";
        EXPECT_TRUE(HostExists("Scan/found.com"));
        ASSERT_EQ(Summaries().size(), summaries + 1);
        EXPECT_EQ(Summaries().back().texts.at(0), u"\\");
        EXPECT_EQ(Summaries().back().numbers.at(0), sink.Count(EVENT_OBJECT_START));
        EXPECT_EQ(LastFullScan(), 0u);
    }
}

HRESULT RefuseFileScan(const WCHAR*, int, std::uint32_t, int, std::uint32_t, int, int*) { return E_FAIL; }

TEST_F(ScanTasks, ScansThatCannotRunOrRunAlready) {
    // A second Start of a running task answers 1 and changes nothing.
    MakeScanFolder();
    SetScanSettings(SCAN_ACTION_REPORT);
    RecordingSink held;
    held.holdAt = EVENT_OBJECT_START;
    auto* task = static_cast<CFullScanTask*>(CreateScan(&held, u"\\Scan"));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return held.Held(); }));
    RecordingSink other;
    EXPECT_EQ(task->Start(&other, main->Handle(), nullptr), 1);
    EXPECT_EQ(task->Phase(), SCAN_PHASE_FILES);
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 1u);
    EXPECT_TRUE(service->Tasks().HasTask(TASK_TYPE_SCAN));
    EXPECT_FALSE(service->Tasks().HasTask(TASK_TYPE_UPDATE));
    // The host does not look for a running scan (this one a single file); a path the task
    // cannot hold whole is refused.
    RecordingSink second;
    EXPECT_EQ(host->StartFolderScan(u"\\Scan\\readme.txt", &second), S_OK);
    EXPECT_EQ(service->Tasks().Count(), 2u);
    const std::u16string tooLong = u"\\Scan\\" + std::u16string(MAX_PATH, u'a');
    EXPECT_EQ(host->StartFolderScan(tooLong.c_str(), &other), E_FAIL);
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 2u);
    held.Release();
    ASSERT_TRUE(TasksEnd());
    EXPECT_TRUE(other.Events().empty());
    EXPECT_EQ(second.Codes().back(), EVENT_SCAN_FINISHED);
    ASSERT_EQ(Summaries().size(), 2u);
    // zepe runs the two requests side by side: either may end first.
    std::set<std::u16string> paths{Summaries()[0].texts.at(0), Summaries()[1].texts.at(0)};
    EXPECT_EQ(paths, (std::set<std::u16string>{u"\\Scan", u"\\Scan\\readme.txt"}));

    // The files phase refused by zepe: the task ends as at the end of the files, one summary,
    // no scan time, the scanner given back.
    ZepeScanFileProc real = Zepe().scanFile.exchange(&RefuseFileScan);
    RecordingSink sink;
    BYTE tag = NextTag();
    EXPECT_EQ(host->StartDeviceScan(&sink), S_OK);
    ASSERT_TRUE(TasksEnd());
    Zepe().scanFile = real;
    std::vector<int> codes = sink.Codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), EVENT_SCAN_MEMORY_PHASE);
    EXPECT_EQ(codes[codes.size() - 2], EVENT_SCAN_FILES_PHASE);
    EXPECT_EQ(codes.back(), EVENT_SCAN_FINISHED);
    ASSERT_EQ(Summaries().size(), 3u);
    ExpectSummary(Summaries().back(), u"\\", tag, {sink.Count(EVENT_OBJECT_START), 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(LastFullScan(), 0u);
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);

    // The folder request refused: no task, nothing logged.
    Zepe().scanFile = &RefuseFileScan;
    RecordingSink refused;
    EXPECT_EQ(host->StartFolderScan(u"\\Scan", &refused), E_FAIL);
    Zepe().scanFile = real;
    EXPECT_EQ(service->Tasks().Count(), 0u);
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);
    EXPECT_EQ(Summaries().size(), 3u);
}

class ScanTasksWithoutBases : public ScanTasks {
    bool WithBases() const override { return false; }
};

TEST_F(ScanTasksWithoutBases, NoScannerNoTask) {
    MakeScanFolder();
    RecordingSink sink;
    EXPECT_EQ(host->StartFolderScan(u"\\Scan", &sink), E_FAIL);
    EXPECT_EQ(host->StartDeviceScan(&sink), E_FAIL);
    EXPECT_EQ(service->Tasks().Count(), 0u);
    EXPECT_TRUE(sink.Events().empty());
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(Summaries().empty());
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);
}

// An owner that destroys the task the moment it hears of its end: the task must not touch
// itself after telling (checked by the address sanitizer).
class DestroyingOwner : public ITaskOwner {
public:
    int OnTaskState(CTask* task, int state, int, int) override {
        if (state == TASK_CONTINUE) continued = true;
        if (state != TASK_FINISHED) return 0;
        delete task;
        finished = true;
        return 0;
    }
    std::atomic<bool> continued{false};
    std::atomic<bool> finished{false};
};

TEST_F(ScanTasks, TheOwnerMayDestroyTheTaskAtItsEnd) {
    MakeScanFolder();
    DestroyingOwner owner;
    CEventLog& log = service->EventLog();
    RecordingSink sink;
    auto* folderScan = new CFullScanTask(&owner, {NextTaskTag(log), &log}, SCAN_ACTION_DELETE);
    ASSERT_EQ(folderScan->Start(&sink, main->Handle(), u"\\Scan"), 0);
    ASSERT_TRUE(PumpUntil([&] { return owner.finished.load(); }));
    EXPECT_EQ(sink.Codes().back(), EVENT_SCAN_FINISHED);
    EXPECT_EQ(Summaries().size(), 1u);

    // Ended in ContinueWithFiles, on the main thread, when the files phase is refused.
    DestroyingOwner second;
    auto* deviceScan = new CFullScanTask(&second, {NextTaskTag(log), &log}, SCAN_ACTION_DELETE);
    ASSERT_EQ(deviceScan->Start(nullptr, main->Handle(), u""), 0) << "an empty path is the whole device";
    ASSERT_TRUE(PumpUntil([&] { return second.continued.load(); }));
    ZepeScanFileProc real = Zepe().scanFile.exchange(&RefuseFileScan);
    EXPECT_EQ(deviceScan->OnEvent(-1, TASK_CONTINUE, 0, 0), 0);
    Zepe().scanFile = real;
    EXPECT_TRUE(second.finished);
    ASSERT_EQ(Summaries().size(), 2u);
    EXPECT_EQ(Summaries()[1].texts.at(0), u"\\");
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);
}

HRESULT AcceptFileScan(const WCHAR*, int, std::uint32_t, int, std::uint32_t, int, int*) { return S_OK; }

TEST_F(ScanTasks, AStopLandingJustBeforeTheEndRecordsNoScanTime) {
    // The stop comes after the last object's answer: the next event of the request is its end.
    DestroyingOwner owner;
    CEventLog& log = service->EventLog();
    auto* task = new CFullScanTask(&owner, {NextTaskTag(log), &log}, SCAN_ACTION_REPORT);
    ASSERT_EQ(task->Start(nullptr, main->Handle(), nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return owner.continued.load(); }));
    ZepeScanFileProc real = Zepe().scanFile.exchange(&AcceptFileScan);
    EXPECT_EQ(task->OnEvent(-1, TASK_CONTINUE, 0, 0), 0);
    Zepe().scanFile = real;
    EXPECT_EQ(task->Stop(), 0);
    EXPECT_EQ(task->OnEvent(-1, EVENT_SCAN_FINISHED, 0, 0), 2);
    EXPECT_TRUE(owner.finished);
    ASSERT_EQ(Summaries().size(), 1u);
    EXPECT_EQ(LastFullScan(), 0u) << "a stopped scan is no whole-device scan";
    EXPECT_EQ(CZEPSdkProxy::ScannerUses(), 0u);
}

// Stands for the main window: keeps what the task list posts.
class PostRecorder : public zep::CWindow {
public:
    std::vector<std::pair<UINT, WPARAM>> posts;
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message != Messages().taskFinished && message != Messages().continueFullScan) return FALSE;
        posts.push_back({message, wParam});
        result = 0;
        return TRUE;
    }
};

TEST_F(ScanTasks, TheTaskListPostsEndsAndContinuationsAndChecksWhatItIsGiven) {
    PostRecorder window;
    ASSERT_NE(CreateTestWindow(window, u"PostRecorder", u"posts"), nullptr);
    CTaskList list;
    list.SetWindow(window.Handle());
    CEventLog& log = service->EventLog();
    // Types other than scan and update make nothing.
    for (DWORD type : {DWORD{0}, DWORD{3}})
        EXPECT_EQ(list.CreateTask(type, {0, &log}, nullptr, nullptr, FALSE), nullptr) << type;

    MakeScanFolder();
    SetScanSettings(SCAN_ACTION_REPORT);
    RecordingSink sink;
    CTask* task = list.CreateTask(TASK_TYPE_SCAN, {NextTaskTag(log), &log}, &sink, u"\\Scan", TRUE);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->scheduled, 1u);
    EXPECT_EQ(task->owner, &list);
    EXPECT_NE(task->scanId, 0u);
    ASSERT_TRUE(PumpUntil([&] { return !window.posts.empty(); }));
    ASSERT_EQ(window.posts.size(), 1u);
    EXPECT_EQ(window.posts[0], (std::pair{Messages().taskFinished, reinterpret_cast<WPARAM>(task)}));
    EXPECT_EQ(list.OnTaskState(task, TASK_CONTINUE, 0, 0), 0);
    EXPECT_EQ(list.OnTaskState(task, TASK_STARTED, 0, 0), 0);
    PumpUntil([] { return false; }, 200);
    ASSERT_EQ(window.posts.size(), 2u) << "nothing posted for a start";
    EXPECT_EQ(window.posts[1], (std::pair{Messages().continueFullScan, static_cast<WPARAM>(task->scanId)}));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.RemoveTask(task, 0), 0);
    EXPECT_EQ(list.RemoveTask(task, 0), -1);
    EXPECT_EQ(list.Count(), 0u);

    // A task-finished message whose task is not listed (gone, or never there) is answered
    // without reading it.
    EXPECT_EQ(service->OnTaskFinished(reinterpret_cast<CTask*>(std::uintptr_t{0x10}), 0), -1);
    EXPECT_EQ(main->SendMessage(Messages().taskFinished, 0x10, 0), 0);
    EXPECT_EQ(main->SendMessage(Messages().continueFullScan, 0x7777, 0), 0);
}

}  // namespace
}  // namespace zep::service::testing
