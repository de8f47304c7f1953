/*
 * Runs the scanning side: Main loads an engine, starts two scanning threads and a control thread,
 * reports a start-up code, and tears everything down when the scanning threads end. ProcessNext
 * takes a request, borrows the current engine by token, scans and gives it back. The control
 * thread executes commands one at a time, so a reload and a kill never overlap. The engine lock
 * guards the current and retired engines, and the cancel lock guards the bookkeeping that decides
 * when a cancel of all scans is over. Locks are not held while bases load, so scans go on during a
 * reload.
 */
#include "scanning_process.h"

#include <new>

#include "channel/channel.h"
#include "diag_log.h"
#include "kernel.h"
#include "request_life.h"
#include "scan_execution.h"
#include "sdk_state.h"
#include "zep/sync.h"

namespace zepe {

namespace {

constexpr WCHAR kUnloadEventName[] = u"ZEP_UnloadEvent";
constexpr DWORD kPollMs = 2000;
constexpr DWORD kControlPollMs = 5000;

// Main sends one code on each way out of start-up: 0 when everything runs, otherwise the reason
// for the failure.
void PutStartupCode(DWORD code) {
    LogMessage(LOG_LIFECYCLE, "ScanningProcess start-up code %u.\n", static_cast<unsigned>(code));
    AddShared(Misc_SM, &code, sizeof code, 5000);
}

}  // namespace

CScanningProcess& Scanner() {
    static CScanningProcess scanner;
    return scanner;
}

HANDLE CScanningProcess::Start() { return CreateThread(nullptr, 0, &MainThread, this, 0, nullptr); }

DWORD CScanningProcess::MainThread(LPVOID self) {
    static_cast<CScanningProcess*>(self)->Main();
    return 0;
}
DWORD CScanningProcess::ControlThread(LPVOID self) {
    static_cast<CScanningProcess*>(self)->Control();
    return 0;
}
// The exit flag is tested between requests, so a scan in progress is completed before the thread
// ends.
DWORD CScanningProcess::ScanningThread(LPVOID self) {
    auto* scanner = static_cast<CScanningProcess*>(self);
    LogMessage(LOG_LIFECYCLE, "ScanningThread started.\n");
    while (!scanner->ExitScanner()) scanner->ProcessNext();
    LogMessage(LOG_LIFECYCLE, "ScanningThread ended.\n");
    return 0;
}

// The generation stays as it is, so tickets of running scans remain valid for the next SetCancel.
void CScanningProcess::ClearCancel() {
    std::lock_guard<std::mutex> hold(cancelLock_);
    heldByCancel_ = 0;
    needCancelScan_.store(false);
}

// The new generation separates scans already running from later ones. Example: in generation 1 two
// scans run; the cancel makes it 2 and the held count 2. The first FinishedScan lowers the count
// to 1 and the cancel stays, the second reaches 0 and lifts it. With no scan running, the flag
// stays up until a later finish or a new request.
void CScanningProcess::SetCancel() {
    std::lock_guard<std::mutex> hold(cancelLock_);
    ++cancelGeneration_;
    heldByCancel_ = threadCount_.load();
    needCancelScan_.store(true);
}

// Counting the scan and reading the generation under one lock means that a cancel either counts
// this scan and is newer than its ticket, or does neither.
CScanningProcess::CancelTicket CScanningProcess::ScanStarted() {
    std::lock_guard<std::mutex> hold(cancelLock_);
    threadCount_.fetch_add(1);
    return CancelTicket{cancelGeneration_, 0};
}

void CScanningProcess::LeaveCancel(CancelTicket* ticket) {
    // Skips a scan that began after the latest cancel and was not counted by it, and one that has
    // already left. FinishedScan and ScanEnded may therefore both run for one scan and lower the
    // count once.
    if (ticket->startedIn >= cancelGeneration_ || ticket->leftIn == cancelGeneration_) return;
    ticket->leftIn = cancelGeneration_;
    // ClearCancel may have zeroed the count while scans were still running, so it must not go
    // below 0.
    if (heldByCancel_ > 0) --heldByCancel_;
}

void CScanningProcess::FinishedScan(CancelTicket* ticket) {
    std::lock_guard<std::mutex> hold(cancelLock_);
    LeaveCancel(ticket);
    if (heldByCancel_ == 0) needCancelScan_.store(false);
}

// Unlike FinishedScan, this leaves the flag up even if the held count reaches 0. WaitScansEnded
// watches the running count lowered here.
void CScanningProcess::ScanEnded(CancelTicket* ticket) {
    std::lock_guard<std::mutex> hold(cancelLock_);
    LeaveCancel(ticket);
    threadCount_.fetch_sub(1);
}

// Returns null if the allocation, the engine or its token fails, and frees what was made. The
// token is declared after the engine in CCountedEngine and so is destroyed before it.
std::unique_ptr<CCountedEngine> CScanningProcess::NewEngine() {
    std::unique_ptr<CCountedEngine> counted(new (std::nothrow) CCountedEngine);
    if (!counted) return nullptr;
    counted->engine.reset(torvikfn0(&Report, Sdk().context.load()));
    if (!counted->engine) return nullptr;
    counted->token = zep::CObjectToken(zep::TokenKind::Engine, counted->engine.get());
    if (counted->token.Value() == 0) return nullptr;
    return counted;
}

// Every path that fails after the engine was made gives it back (Uninit), so a failed start
// never leaves an engine or the unload event behind.
void CScanningProcess::Main() {
    exitScanner_.store(false);
    ClearCancel();
    unloaded_.store(false);
    threadCount_.store(0);
    {
        std::lock_guard<std::mutex> hold(engineLock_);
        basesPath_ = BasesPath();
        tempFolder_ = TempFolder();
    }
    InitLogging();
    LogMessage(LOG_LIFECYCLE, "ScanningProcessMain started.\n");

    unloadEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, kUnloadEventName));
    if (!unloadEvent_) {
        PutStartupCode(STARTUP_FAILED);
        return;
    }
    const int code = Init();
    if (code != 0) {
        // Init installs the engine even when its bases fail to load, so it has to be dropped here.
        Uninit();
        unloadEvent_.reset();
        PutStartupCode(static_cast<DWORD>(code));
        return;
    }
    bool started = true;
    for (zep::UniqueHandle& thread : scanningThreads_) {
        thread.reset(CreateThread(nullptr, 0, &ScanningThread, this, 0, nullptr));
        started = started && thread;
    }
    zep::UniqueHandle control;
    if (started) control.reset(CreateThread(nullptr, 0, &ControlThread, this, 0, nullptr));
    if (!control) {
        // Threads that did start must leave and be joined before Uninit destroys the engine they
        // may be using.
        exitScanner_.store(true);
        for (zep::UniqueHandle& thread : scanningThreads_) {
            if (thread) WaitForSingleObject(thread.get(), INFINITE);
            thread.reset();
        }
        Uninit();
        unloadEvent_.reset();
        PutStartupCode(STARTUP_FAILED);
        return;
    }
    PutStartupCode(0);

    for (zep::UniqueHandle& thread : scanningThreads_) {
        WaitForSingleObject(thread.get(), INFINITE);
        thread.reset();
    }
    // This must come before the wait for the control thread: in KILL_SCANNER that thread waits for
    // the flag set by Uninit, and joining it first would block both for good. The event is closed
    // last because the control thread waits on it.
    Uninit();
    WaitForSingleObject(control.get(), INFINITE);
    control.reset();
    unloadEvent_.reset();
    LogMessage(LOG_LIFECYCLE, "ScanningProcessMain ended.\n");
}

int CScanningProcess::Init() {
    std::unique_ptr<CCountedEngine> engine = NewEngine();
    if (!engine) return STARTUP_FAILED;
    LogMessage(LOG_LIFECYCLE, "Init: LoadBases.\n");
    // The load code is returned as the start-up code, so it reaches the starter through Misc_SM.
    const int loaded = engine->engine->LoadBases(basesPath_.c_str());
    {
        std::lock_guard<std::mutex> hold(engineLock_);
        current_ = std::move(engine);
    }
    if (loaded != SCANNER_OK) return loaded;
    current_->engine->SetTempFolder(tempFolder_.c_str());
    SendMonitorBases();
    return 0;
}

// Main calls this only when no scanning thread is running, so engines can go without regard to
// their use counts.
void CScanningProcess::Uninit() {
    {
        std::lock_guard<std::mutex> hold(engineLock_);
        current_.reset();
        retired_.reset();
    }
    // The flag is set before the event, so a control thread woken by the event finds it true.
    unloaded_.store(true);
    if (unloadEvent_) SetEvent(unloadEvent_.get());
}

// The use is counted under the same lock that a reload swaps under, so the returned pointer stays
// valid until UnlockEngine gets this token.
IScanEngine* CScanningProcess::LockEngine(DWORD* token) {
    std::lock_guard<std::mutex> hold(engineLock_);
    if (!current_) return nullptr;
    current_->engine->AddUse();
    *token = current_->token.Value();
    return current_->engine.get();
}

// The token finds the right engine even if a reload came in between. Example: two scans use an
// engine when it is retired; the first release leaves count 1, the second reaches 0 and destroys
// it. The current engine is kept at count 0.
void CScanningProcess::UnlockEngine(DWORD token) {
    std::lock_guard<std::mutex> hold(engineLock_);
    if (current_ && current_->token.Value() == token) {
        current_->engine->ReleaseUse();
    } else if (retired_ && retired_->token.Value() == token) {
        if (retired_->engine->ReleaseUse() <= 0) retired_.reset();
    }
}

int CScanningProcess::SetEngineTempFolder(const WCHAR* folder) {
    std::lock_guard<std::mutex> hold(engineLock_);
    // Stored even without an engine, and a reload applies it to the new one. The folder must not
    // be null.
    tempFolder_ = folder;
    if (!current_) return -1;
    return current_->engine->SetTempFolder(folder);
}

// Counting a use keeps the engine alive if a reload replaces it during the check. The flag tells a
// missing engine apart from a check that itself returns -1.
int CScanningProcess::VerifyBases(const WCHAR* path, bool* haveEngine) {
    DWORD token = 0;
    IScanEngine* engine = LockEngine(&token);
    *haveEngine = engine != nullptr;
    if (!engine) return -1;
    const int verified = engine->VerifyBases(path);
    UnlockEngine(token);
    return verified;
}

// The new engine becomes current only once it has loaded: a failed reload keeps the old one.
DWORD CScanningProcess::ReloadDatabases() {
    // There is room for one retired engine, and overwriting it would destroy an engine still in
    // use. The lock is released between polls so that UnlockEngine can free it.
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(engineLock_);
            if (!retired_) break;
        }
        if (exitScanner_.load()) return RELOAD_DATABASES_FAILED;
        Sleep(100);
    }
    std::unique_ptr<CCountedEngine> fresh = NewEngine();
    if (!fresh) return RELOAD_DATABASES_FAILED;
    const std::u16string bases = BasesPath();
    const int loaded = fresh->engine->LoadBases(bases.c_str());
    LogMessage(LOG_DETAIL, "After ReloadDatabases() #1. data_type=%d\n", loaded);
    if (loaded != SCANNER_OK) return RELOAD_DATABASES_FAILED;
    {
        std::lock_guard<std::mutex> hold(engineLock_);
        // Done under the lock, so a folder set at the same time is either read here or applied to
        // the new engine afterwards.
        fresh->engine->SetTempFolder(tempFolder_.c_str());
        basesPath_ = bases;
        // An engine in use is set aside for its last user to free; an idle one is destroyed by the
        // next assignment.
        if (current_ && current_->engine->UseCount() > 0) retired_ = std::move(current_);
        current_ = std::move(fresh);
    }
    // The file monitor reads the new file-type records; the send waits without limit, so no
    // scan waits for the engine lock meanwhile.
    SendMonitorBases();
    return RELOAD_DATABASES_DONE;
}

void CScanningProcess::WaitScansEnded(DWORD sleepMs) {
    while (threadCount_.load() > 0) Sleep(sleepMs);
}

bool CScanningProcess::RunCommand(DWORD code, DWORD wParam) {
    DWORD reply = 0;
    switch (code) {
        case KILL_SCANNER:
            LogMessage(LOG_LIFECYCLE, "KILL_SCANNER received. ScanningProcess::thread_count=%d\n", threadCount_.load());
            // Set before the wait, so that the scanning threads take no further request after the
            // one they are on.
            exitScanner_.store(true);
            WaitScansEnded(10);
            // The event is set by Uninit once both scanning threads ended; the flag is this
            // process's own copy, so that another process's wait on the event cannot take it.
            while (!unloaded_.load()) WaitForSingleObject(unloadEvent_.get(), 100);
            reply = KILL_SCANNER_DONE;
            break;
        case WAIT_FOR_ALL_SCAN:
            WaitScansEnded(100);
            LogMessage(LOG_LIFECYCLE, "WAIT_FOR_ALL_SCAN done.\n");
            reply = WAIT_FOR_ALL_SCAN_DONE;
            break;
        case RELOAD_DATABASES: reply = ReloadDatabases(); break;
        case CANCEL_ALL_SCAN:
            // Replies at once with the code of a finished wait, although the cancelled scans may
            // still be running.
            SetCancel();
            reply = WAIT_FOR_ALL_SCAN_DONE;
            break;
        case SET_ENGINE_PRIORITY: reply = SET_ENGINE_PRIORITY; break;
        case CANCEL_SCAN: reply = CANCEL_SCAN; break;
        default: return true;  // ignored without a reply
    }
    (void)wParam;
    LogMessage(LOG_LIFECYCLE, "Control command %u replied %u.\n", static_cast<unsigned>(code),
               static_cast<unsigned>(reply));
    // Commands and replies share a channel; the different key keeps Control from reading its own
    // reply as a command.
    const DWORD key = CONTROL_REPLY_KEY;
    AddResult(MonitorControls_SM, &key, &reply, INFINITE);
    return code != KILL_SCANNER;
}

// A timeout just polls again. The loop does not look at the exit flag, so only KILL_SCANNER ends
// it.
void CScanningProcess::Control() {
    LogMessage(LOG_LIFECYCLE, "fnScannerControl started.\n");
    for (;;) {
        DWORD code = 0;
        DWORD wParam = 0;
        if (GetCommand(MonitorControls_SM, CONTROL_COMMAND_KEY, &code, &wParam, kControlPollMs) != 0) continue;
        if (!RunCommand(code, wParam)) break;
    }
    LogMessage(LOG_LIFECYCLE, "fnScannerControl ended.\n");
}

void CScanningProcess::ProcessNext() {
    std::unique_ptr<CScanObject> request(new (std::nothrow) CScanObject{});
    if (!request) return;
    if (GetShared(ScanObject_SM, request.get(), sizeof(CScanObject), kPollMs) != 0) return;
    LogMessage(LOG_DETAIL, "ProcessNext: request %d, type %d.\n", request->id, request->object_type);
    DWORD token = 0;
    IScanEngine* engine = LockEngine(&token);
    // Without an engine the client still gets an error and a result event, and the request is
    // finished as not scanned.
    if (!engine) {
        request->result = ZEP_S_R_NONSCANNED;
        request->error = ZEP_INVALID_BASES;
        Report(EVENT_ERROR, ZEP_INVALID_BASES, request->name, nullptr, request->id, request->monitorID, 0);
        Report(EVENT_RESULT, ZEP_S_R_NONSCANNED, request->name, nullptr, request->id, request->monitorID, 0);
        FinishUnscanned(*request, ZEP_S_R_NONSCANNED, ZEP_INVALID_BASES, nullptr);
        return;
    }
    // The request carries the token rather than a pointer to the engine.
    request->engine = token;
    request->containerType = CONTAINER_NONE;
    Scan(request.get());
    // The local token is used, so the same engine that was counted above is released.
    UnlockEngine(token);
    // Balances the count that AddObject raised when it queued the request.
    RequestsInFlight().fetch_sub(1);
}

}  // namespace zepe
