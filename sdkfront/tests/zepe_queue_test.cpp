// The queue and the scanning side through the exports: priorities, the limit, cancels, reloads,
// the waits, Uninitialize under a running scan, and records nobody waits for any more.
#include <future>
#include <thread>

#include "channel/channel.h"
#include "zep/sync.h"
#include "zepe_fixture.h"

namespace zepe::testing {
namespace {

using namespace std::chrono_literals;

// Checks the order, limits and endings of scan requests by stalling the scanning side at a known
// point. Requests go from an export or from ScanInput_SM into the queue, from there through a
// hand-over thread to two scanning threads, and the results return to the caller, the client's
// events or Result_SM. A test typically holds the client's callback with StartHeldScan() or
// FillScanningSide(), queues or cancels requests, and then calls Release(). Trace lines, rather
// than sleeps, mostly tell when a request has entered or left the queue. Waits that could hang are
// mostly bounded, so that a deadlock shows as a failure.
class ZepeQueue : public ZepeTest {
protected:
    void SetUp() override {
        ZepeTest::SetUp();
        // The trace shows the order in which requests leave the queue.
        WriteIni("[LOGGING]\nWriteScanningProcessLog=8\n");
        // Set before Start(), so that the trace the helpers below wait for is complete from the
        // beginning.
        zepe.SetLogCallback(&LogLines::Callback, 8);
        MakeScanFolder();
        ASSERT_EQ(Start(), S_OK);
    }

    // Fills the scanning side (two scanning threads, the slot between the queue and them, and
    // the request the hand-over thread holds) with requests of the greatest priority, so that
    // what comes next stays queued until the client is released.
    void FillScanningSide() {
        // The held folder scan takes one thread; of the three that follow, one occupies the other
        // thread, one the slot and one the hand-over thread.
        StartHeldScan(1);
        for (int id = 2; id <= 4; ++id) ASSERT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1000, 0, 0, 0, id, nullptr), S_OK);
        // Request 4 has to have left the queue before a test goes on; still queued, it would count
        // towards the limit. The blank after the number keeps 4 from matching 40.
        ASSERT_TRUE(LogLines::Instance().WaitFor("GetToScan: request 4 "));
    }
    // Waits for the trace line instead of relying on the return of ScanFile, so that the next step
    // finds the request in the queue.
    void WaitQueued(int id) {
        ASSERT_TRUE(LogLines::Instance().WaitFor("AddObject: request " + std::to_string(id) + " queued"));
    }
    std::future<std::pair<HRESULT, int>> WaitedScan(const WCHAR* path, int priority, int id) {
        // launch::async forces a thread of its own. A deferred call would not run until get(), and
        // a test would then wait for a request that was never made. The values are captured by
        // copy because the call outlives this helper's parameters.
        return std::async(std::launch::async, [this, path, priority, id] {
            int result = -1;
            const HRESULT hr = zepe.ScanFile(path, priority, 0, 0, 0, id, &result);
            return std::make_pair(hr, result);
        });
    }
};

TEST_F(ZepeQueue, GreatestPriorityFirstAndAmongEqualTheOldest) {
    FillScanningSide();
    const std::pair<int, int> requests[] = {{101, 1}, {102, 3}, {103, 2}, {104, 3}};  // id, priority
    // Queueing one request at a time fixes their ages: 102 is older than 104, which decides
    // between the two requests of priority 3.
    for (auto [id, priority] : requests) {
        ASSERT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", priority, 0, 0, 0, id, nullptr), S_OK);
        WaitQueued(id);
    }
    Client::Instance().Release();
    // Once this returns the four requests have left the queue, so their trace lines can be looked
    // up.
    ASSERT_EQ(zepe.WaitForAllScans(), S_OK);
    std::vector<int> order;
    for (int id : {101, 102, 103, 104})
        order.push_back(LogLines::Instance().Index("GetToScan: request " + std::to_string(id) + " "));
    // order[] follows the ids, not the priorities: order[0] is the trace position of 101 and
    // order[3] that of 104. The sequence expected is 102, 104, 103, 101.
    EXPECT_LT(order[1], order[3]) << "102 before 104";
    EXPECT_LT(order[3], order[2]) << "104 before 103";
    EXPECT_LT(order[2], order[0]) << "103 before 101";
}

TEST_F(ZepeQueue, TheLimitRefusesWithTheQueueFullCode) {
    FillScanningSide();
    // Lowered only after the scanning side is full: its four requests have left the queue and do
    // not count. 111 and 112 then make up the 2, and 113 is the first to be refused.
    ASSERT_EQ(zepe.SetQueueLimit(2), 0);
    for (int id : {111, 112}) {
        ASSERT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1, 0, 0, 0, id, nullptr), S_OK);
        WaitQueued(id);
    }
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1, 0, 0, 0, 113, &result), static_cast<HRESULT>(0x80040258));
    // A refused request still has its result written, so the caller does not keep the -1 from
    // before.
    EXPECT_EQ(result, ZEP_S_R_NONSCANNED);
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1, 0, 0, 0, 114, nullptr), static_cast<HRESULT>(0x80040258));
    // The client heard of the refusal while its callback thread was held.
    const auto refused = Client::Instance().EventsOf(113);
    // A refusal gives the client an error and then a result, but no finished event, which the
    // count for 113 at the end confirms.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].ev, EVENT_ERROR);
    EXPECT_EQ(refused[0].par, ZEP_ERROR_QUEUE_FULL);
    EXPECT_EQ(refused[1].ev, EVENT_RESULT);
    EXPECT_EQ(refused[1].par, ZEP_S_R_NONSCANNED);
    Client::Instance().Release();
    ASSERT_EQ(zepe.WaitForAllScans(), S_OK);
    EXPECT_EQ(Client::Instance().Count(EVENT_SCAN_FINISHED, 112), 1);
    EXPECT_EQ(Client::Instance().Count(EVENT_SCAN_FINISHED, 113), 0);
}

TEST_F(ZepeQueue, CancelledRequestsAnswerTheirWaitingRequesters) {
    FillScanningSide();
    // A scan with a result pointer blocks its caller, so it needs another thread while this one
    // does the cancelling.
    auto one = WaitedScan(u"\\Scan\\readme.txt", 1, 121);
    WaitQueued(121);
    auto two = WaitedScan(u"\\Scan\\readme.txt", 1, 122);
    auto three = WaitedScan(u"\\Scan\\readme.txt", 1, 123);
    WaitQueued(122);
    WaitQueued(123);

    EXPECT_EQ(zepe.CancelScan(121), S_OK);
    ASSERT_EQ(one.wait_for(kEventWait), std::future_status::ready) << "the requester was answered";
    // The pair holds the return code and the verdict: the call itself fails with E_FAIL, and the
    // result says the scan was interrupted.
    EXPECT_EQ(one.get(), std::make_pair(E_FAIL, ZEP_S_R_INTERRUPTED));
    EXPECT_EQ(zepe.CancelScan(999), S_OK) << "nothing queued with that id";

    EXPECT_EQ(zepe.CancelAllScans(), S_OK);
    // The client is still held at this point, so the answers come from the cancel itself and not
    // from a scanning thread that got to the requests.
    ASSERT_EQ(two.wait_for(kEventWait), std::future_status::ready);
    ASSERT_EQ(three.wait_for(kEventWait), std::future_status::ready);
    EXPECT_EQ(two.get(), std::make_pair(E_FAIL, ZEP_S_R_INTERRUPTED));
    EXPECT_EQ(three.get(), std::make_pair(E_FAIL, ZEP_S_R_INTERRUPTED));

    // The running scans stop at their next report; a new request ends the cancel.
    Client::Instance().Release();
    ASSERT_EQ(zepe.WaitForAllScans(), S_OK);
    // The folder holds sub\found.com, which a scan run to its end would report; no detection means
    // the scan stopped before reaching it.
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 1), 0) << "the held folder scan stopped";
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 124, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
}

TEST_F(ZepeQueue, ReloadDuringAFolderScan) {
    StartHeldScan(131);
    // The running scan keeps its engine; the reload does not wait for it.
    EXPECT_EQ(zepe.ReloadBases(), S_OK);
    // A second reload waits until the replaced engine is gone, that is until the scan ended.
    auto second = std::async(std::launch::async, [this] { return zepe.ReloadBases(); });
    // Running into the timeout is the expected outcome: the second reload is blocked by the engine
    // that the held scan still uses.
    EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout);
    // Requested while the second reload is still waiting, to show that a request made during a
    // reload gets an engine and a proper verdict.
    auto newScan = WaitedScan(u"\\Scan\\sub\\found.com", 1, 132);
    Client::Instance().Release();
    ASSERT_EQ(second.wait_for(kEventWait), std::future_status::ready);
    EXPECT_EQ(second.get(), S_OK);
    ASSERT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 131));
    EXPECT_EQ(Client::Instance().Count(EVENT_DETECT, 131), 1) << "the folder scan finished with its engine";
    ASSERT_EQ(newScan.wait_for(kEventWait), std::future_status::ready);
    EXPECT_EQ(newScan.get(), std::make_pair(S_OK, ZEP_S_R_DETECTED));
}

TEST_F(ZepeQueue, AFailedReloadKeepsTheWorkingEngine) {
    WriteFileBytes(u"\\bases.set", std::string(64, '\x22'));
    // The file exists but cannot be loaded. The replacement has to be ready before the old engine
    // is given up, otherwise the scan below would have none.
    EXPECT_EQ(zepe.ReloadBases(), static_cast<HRESULT>(0x8004025B));
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 141, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED) << "scans go on with the engine that was loaded";
    EXPECT_EQ(zepe.ReloadBases(), static_cast<HRESULT>(0x8004025B)) << "a failed reload leaves no engine behind";
    // Valid bases in the same place are enough to recover; no new start is needed.
    WriteBases(u"\\bases.set", TestBases());
    EXPECT_EQ(zepe.ReloadBases(), S_OK);
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 142, &result), S_OK);
    EXPECT_EQ(result, ZEP_S_R_DETECTED);
}

TEST_F(ZepeQueue, WaitForAllScansRefusesNewRequests) {
    StartHeldScan(151);
    auto waiting = std::async(std::launch::async, [this] { return zepe.WaitForAllScans(); });
    // Besides showing that the call blocks, the 300 ms give it time to close the queue to new
    // requests before the next line tries one.
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    int result = -1;
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1, 0, 0, 0, 152, &result), E_UNEXPECTED);
    const char bytes[16] = {};
    // ScanMemory refuses with the plain number 2 where the two scans around it give E_UNEXPECTED.
    EXPECT_EQ(zepe.ScanMemory(bytes, sizeof bytes, 1, 0, 0, 0, 153, nullptr), 2);
    EXPECT_EQ(zepe.ScanSystemMemory(1, 0, 0, 0, 154, nullptr), E_UNEXPECTED);
    Client::Instance().Release();
    ASSERT_EQ(waiting.wait_for(kEventWait), std::future_status::ready);
    EXPECT_EQ(waiting.get(), S_OK);
    EXPECT_EQ(Client::Instance().Count(EVENT_SCAN_FINISHED, 151), 1);
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1, 0, 0, 0, 155, &result), S_OK) << "taken again afterwards";
}

TEST_F(ZepeQueue, UninitializeWaitsForTheRunningScan) {
    StartHeldScan(161);
    auto stopping = std::async(std::launch::async, [this] { return zepe.Uninitialize(); });
    // The held scan has to keep Uninitialize from returning; coming back early would mean freeing
    // what the scan still uses.
    EXPECT_EQ(stopping.wait_for(500ms), std::future_status::timeout);
    Client::Instance().Release();
    ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(stopping.get(), 0);
    // Uninitialize was called directly and not through Stop(), so the fixture's flag is cleared
    // here by hand.
    initialised = false;
    EXPECT_EQ(Client::Instance().Count(EVENT_SCAN_FINISHED, 161), 1) << "the scan ended before anything was freed";
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\readme.txt", 1, 0, 0, 0, 162, nullptr), E_UNEXPECTED);
    HANDLE unload = OpenEventW(0, FALSE, u"ZEP_UnloadEvent");
    EXPECT_EQ(unload, nullptr);
    if (unload) CloseHandle(unload);
}

TEST_F(ZepeQueue, ControlCommandsFromSeveralCallersTakeTurns) {
    std::vector<std::future<HRESULT>> calls;
    for (int i = 0; i < 4; ++i) {
        // i is captured by copy because the loop changes it while the threads are running. Odd
        // callers reload and even ones wait, two of each with three rounds, which makes 12
        // commands competing.
        calls.push_back(std::async(std::launch::async, [this, i] {
            HRESULT last = S_OK;
            for (int round = 0; round < 3; ++round)
                last = (i % 2) ? zepe.ReloadBases() : zepe.WaitForAllScans();
            return last;
        }));
    }
    for (auto& call : calls) {
        // The bounded wait comes first because get() alone would block for good on a caller that
        // hangs.
        ASSERT_EQ(call.wait_for(60s), std::future_status::ready) << "no caller hangs";
        EXPECT_EQ(call.get(), S_OK);
    }
}

TEST_F(ZepeQueue, ARequestWhoseTimeLimitPassedInTheQueueIsNotScanned) {
    FillScanningSide();
    int result = -1;
    auto late = std::async(std::launch::async, [&] { return zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 1, 181, &result); });
    // The request has to be in the queue before the sleep, so that its limit of 1 runs out there
    // and not during a scan.
    WaitQueued(181);
    Sleep(20);
    Client::Instance().Release();
    ASSERT_EQ(late.wait_for(kEventWait), std::future_status::ready);
    // get() comes before result is read: the other thread writes that variable through a
    // reference, and the future's completion makes the write visible here.
    EXPECT_EQ(late.get(), E_FAIL);
    EXPECT_EQ(result, ZEP_S_R_INTERRUPTED);
    const auto events = Client::Instance().EventsOf(181);
    // The timeout error is the one event: there is no object start, so nothing was scanned, and
    // unlike the full queue no result event follows.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ev, EVENT_ERROR);
    EXPECT_EQ(events[0].par, ZEP_ERROR_TIMEOUT);
}

// The file monitor's requests come from another process over ScanInput_SM: no acceptance
// record, no scan-finished event, and the result on Result_SM.
TEST_F(ZepeQueue, AFileMonitorRequestGetsItsResultRecord) {
    ASSERT_NE(CreateShared(ScanInput_SM, 0), nullptr);
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    const std::pair<const char16_t*, int> files[] = {{u"\\Scan\\readme.txt", ZEP_S_R_CLEAN},
                                                     {u"\\Scan\\sub\\found.com", ZEP_S_R_DETECTED}};
    int id = 190;
    for (auto [path, expected] : files) {
        CScanObject request = MakeScanRequest();
        zep::WideCopy(request.name, SCAN_NAME_CHARS, path);
        // The increment comes first, so the two requests carry 191 and 192; the id is also the key
        // under which the result is fetched.
        request.id = ++id;
        request.monitorID = SCAN_MONITOR_FILE;
        request.waitResult = 1;
        request.startTick = GetTickCount();
        ASSERT_EQ(AddShared(ScanInput_SM, &request, sizeof request, 5000), 0u);
        ZEPMessage message{};
        // Picks the record by its id, so a record belonging to another request would not be taken
        // for this one.
        ASSERT_EQ(ReceiveZEPMessage(Result_SM, static_cast<DWORD>(id), &message, 20000), 0u);
        EXPECT_EQ(message.result, static_cast<DWORD>(expected));
        EXPECT_EQ(message.error, 0u);
        EXPECT_EQ(message.reserved, 0u);
        EXPECT_EQ(Client::Instance().Count(EVENT_SCAN_FINISHED, id), 0);
        // The client does see the monitor's scan, with the events marked as monitor 1; what is
        // absent is the finished event.
        EXPECT_GT(Client::Instance().Count(EVENT_OBJECT_START, id), 0);
        for (const RecordedEvent& event : Client::Instance().EventsOf(id)) EXPECT_EQ(event.monitorID, 1);
    }
    CloseShared(ScanInput_SM);
    CloseShared(Result_SM);
}

// The file monitor gives up waiting for results while it is disabled; its records must not
// block the scanning threads when nobody reads Result_SM.
TEST_F(ZepeQueue, ResultsNobodyWaitsForDoNotBlockTheScanningThreads) {
    ASSERT_NE(CreateShared(ScanInput_SM, 0), nullptr);
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    // Three requests are more than the two scanning threads: if an unread record blocked its
    // thread, none would be left for request 174.
    for (int id = 171; id <= 173; ++id) {
        CScanObject request = MakeScanRequest();
        zep::WideCopy(request.name, SCAN_NAME_CHARS, u"\\Scan\\readme.txt");
        request.id = id;
        request.monitorID = SCAN_MONITOR_FILE;
        request.waitResult = 1;
        // The same priority as request 174, so among those queued together the older abandoned
        // ones go first.
        request.priority = 1;
        // The id is given up before its request is sent, so the scan cannot finish ahead of it.
        ASSERT_EQ(AbandonKeyed(Result_SM, static_cast<DWORD>(id)), 0u);
        ASSERT_EQ(AddShared(ScanInput_SM, &request, sizeof request, 5000), 0u);
    }
    // Asked without a result pointer, so that stuck scanning threads fail the bounded wait below
    // instead of hanging the test here.
    EXPECT_EQ(zepe.ScanFile(u"\\Scan\\sub\\found.com", 1, 0, 0, 0, 174, nullptr), S_OK);
    EXPECT_TRUE(Client::Instance().WaitForEvent(EVENT_SCAN_FINISHED, 174));
    CloseShared(ScanInput_SM);
    CloseShared(Result_SM);
}

}  // namespace
}  // namespace zepe::testing
