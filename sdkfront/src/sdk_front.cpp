/*
 * Starts and stops the scanning side and passes work to it, with the shared state kept in Sdk().
 * Initialize settles the paths, opens the queue and the channels, starts the scanning thread,
 * waits for its start-up code and only then creates the kernel and starts the two clients.
 * Requests go through SubmitRequest into the scan queue, while waits and reloads travel as control
 * commands. Uninitialize drains the work first and keeps the queue and channels open until the
 * scanning thread has ended.
 */
#include "sdk_front.h"

#include "channel/channel.h"
#include "qrtfwall/firewall.h"
#include "control_channel.h"
#include "diag_log.h"
#include "request_life.h"
#include "scan_queue.h"
#include "scanning_process.h"
#include "sdk_paths.h"
#include "sdk_state.h"
#include "zep/quarantine/quarantine.h"
#include "zep/sync.h"
#include "zep/zepe/zepe.h"
#include "zton/zton.h"

namespace zepe {

namespace {

constexpr int kFrontChannels[] = {Result_SM, Misc_SM, MonitorControls_SM, Error_SM};

bool CreateFrontChannels() {
    for (int channel : kFrontChannels) {
        if (CreateShared(channel, 0) == nullptr) {
            // Closes just the channels made before the failing one: if MonitorControls_SM fails,
            // Result_SM and Misc_SM are closed and Error_SM was never tried.
            for (int made : kFrontChannels) {
                if (made == channel) break;
                CloseShared(made);
            }
            return false;
        }
    }
    return true;
}

void CloseFrontChannels() {
    for (int channel : kFrontChannels) CloseShared(channel);
}

// Undoes steps 5 and 6 of Initialize once the scanning side has ended by itself.
void UndoStart() {
    // The handle is null when no thread was started; otherwise the thread must end before the
    // queue and channels it may still use are closed.
    if (Sdk().scanningMain) {
        WaitForSingleObject(Sdk().scanningMain, INFINITE);
        CloseHandle(Sdk().scanningMain);
        Sdk().scanningMain = nullptr;
    }
    ScanQueue().CloseQueue();
    CloseFrontChannels();
}

}  // namespace

HRESULT Initialize(const WCHAR* tempFolder, const WCHAR* basesPath, ReportCallback callback, int context) {
    Sdk().slowdown.store(1);
    if (Sdk().initialised.load()) return E_UNEXPECTED;
    LogMessage(LOG_LIFECYCLE, "Initialize.\n");
    Sdk().callback.store(callback);
    // Both paths are settled before the queue, channels or thread exist, so a bad path can return
    // without undoing any of them.
    HRESULT set = SetBasesPath(basesPath);
    if (set != S_OK) return set;
    set = SetTempFolder(tempFolder);
    if (set != S_OK) return set;

    if (!ScanQueue().CreateQueue(ZEPE_DEFAULT_QUEUE_LIMIT)) return STARTUP_FAILED;
    if (!CreateFrontChannels()) {
        ScanQueue().CloseQueue();
        return STARTUP_FAILED;
    }
    Sdk().context.store(context);
    Sdk().scanningMain = Scanner().Start();
    // Keeps this value when no thread was started, so a null handle takes the same failure path as
    // a start-up code other than 0.
    DWORD code = STARTUP_FAILED;
    if (Sdk().scanningMain) GetShared(Misc_SM, &code, sizeof code, INFINITE);
    LogMessage(LOG_LIFECYCLE, "Initialize: start-up code %u.\n", static_cast<unsigned>(code));
    if (code != 0) {
        UndoStart();
        return static_cast<HRESULT>(code);
    }

    // Taken before the client starts and log calls below can change the thread's last error; the
    // final return is built from it.
    const DWORD noted = GetLastError();
    {
        std::lock_guard<std::mutex> hold(Sdk().kernelLock);
        try {
            Sdk().kernel = std::make_unique<CKernel>();
        } catch (const std::bad_alloc&) {
            return STARTUP_FAILED;
        }
        Sdk().closing.store(false);
        Sdk().initialised.store(true);
    }
    // The file monitor's client, then the packet filter's; the front stays initialised when one
    // cannot start, and the other still starts.
    Sdk().monitorClient = zton::start_client();
    if (!Sdk().monitorClient) LogMessage(LOG_LIFECYCLE, "Initialize: the file monitor's client did not start.\n");
    Sdk().firewallClient = start_client() != FALSE;
    if (!Sdk().firewallClient) LogMessage(LOG_LIFECYCLE, "Initialize: the packet filter's client did not start.\n");
    // The kernel and the scanning thread stay up on this return, so a second Initialize gets
    // E_UNEXPECTED until Uninitialize has run.
    if (!Sdk().monitorClient || !Sdk().firewallClient) return STARTUP_FAILED;
    LogMessage(LOG_LIFECYCLE, "Initialize done.\n");
    return HResultFromWin32Error(noted);
}

HRESULT Uninitialize() {
    if (!Sdk().initialised.load()) return ZEP_ERROR_UNEXPECTED;
    LogMessage(LOG_LIFECYCLE, "Uninitialize.\n");
    if (Sdk().monitorClient) zton::stop_client();
    Sdk().monitorClient = false;
    if (Sdk().firewallClient) stop_client();
    Sdk().firewallClient = false;
    // No new request from here on; the callers inside a scan operation get their results first.
    Sdk().closing.store(true);
    while (Sdk().submitters.load() > 0) Sleep(10);
    // Has to run while initialised is still true, because WaitForAllScans gives up at once without
    // it.
    WaitForAllScans();
    {
        // AddMonitor and RemoveMonitor test the kernel pointer under this same lock, so they
        // answer E_UNEXPECTED once it is reset.
        std::lock_guard<std::mutex> hold(Sdk().kernelLock);
        Sdk().kernel->RemoveAllMonitors();
        Sdk().kernel.reset();
        Sdk().initialised.store(false);
    }
    // The scanning side is stopped by its own control thread; nothing here ends a thread from
    // outside, and nothing is freed before its main thread has ended.
    DWORD reply = 0;
    // Repeats only while the command could not be sent and the thread still runs; the zero timeout
    // merely asks whether it has ended.
    while (SendControlCommand(KILL_SCANNER, 2000, 5000, &reply) == ControlOutcome::NotSent &&
           WaitForSingleObject(Sdk().scanningMain, 0) == WAIT_TIMEOUT) {
    }
    WaitForSingleObject(Sdk().scanningMain, INFINITE);
    CloseShared(MonitorControls_SM);
    CloseHandle(Sdk().scanningMain);
    Sdk().scanningMain = nullptr;
    if (IQuarantine* quarantine = Sdk().quarantine.exchange(nullptr)) quarantine->Release();
    ForgetLogCallback();
    ScanQueue().CloseQueue();
    CloseShared(Result_SM);
    CloseShared(Error_SM);
    CloseShared(Misc_SM);
    DeleteTree(TempFolder());
    Sdk().closing.store(false);
    LogMessage(LOG_LIFECYCLE, "Uninitialize done.\n");
    return 0;
}

HRESULT WaitForAllScans() {
    // Raised before the count is polled, so that SubmitRequest turns new requests away and the
    // count can drain to zero.
    Sdk().busy.store(true);
    if (!Sdk().initialised.load()) {
        Sdk().busy.store(false);
        return E_UNEXPECTED;
    }
    // The queue and the requests handed on but not yet scanned.
    while (RequestsInFlight().load() > 0) Sleep(100);
    DWORD reply = 0;
    SendControlCommand(WAIT_FOR_ALL_SCAN, 4000, INFINITE, &reply);
    Sdk().busy.store(false);
    return S_OK;
}

HRESULT ReloadBases() {
    if (!Sdk().initialised.load()) return E_UNEXPECTED;
    DWORD reply = 0;
    // No reply at all is E_FAIL, whereas a reply of RELOAD_DATABASES_FAILED blames the bases.
    if (SendControlCommand(RELOAD_DATABASES, INFINITE, INFINITE, &reply) != ControlOutcome::Replied) return E_FAIL;
    return reply == RELOAD_DATABASES_FAILED ? ZEP_E_INVALID_BASES : S_OK;
}

HRESULT SubmitRequest(CScanObject* request, int* result, HRESULT busyResult) {
    if (!Sdk().initialised.load()) return E_UNEXPECTED;
    // Counted before busy and closing are tested. Uninitialize sets closing and then waits for
    // zero, so a caller counted here either sees closing or is waited for.
    Sdk().submitters.fetch_add(1);
    HRESULT submitted = busyResult;
    if (!Sdk().busy.load() && !Sdk().closing.load()) {
        request->processId = GetCurrentProcessId();
        request->waitResult = result ? 1 : 0;
        submitted = ScanQueue().SubmitScanObject(request, result);
    } else {
        // A refused request never reaches the queue, so its objects are released here and a caller
        // with a result pointer reads ZEP_S_R_NONSCANNED.
        ReleaseRequestObjects(*request);
        if (result) *result = ZEP_S_R_NONSCANNED;
    }
    Sdk().submitters.fetch_sub(1);
    return submitted;
}

HRESULT AddMonitor(int id, const WCHAR* path, DWORD flags, int action, DWORD timeout) {
    if (id < 0 || id > ZEPE_MAX_MONITOR_ID) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(Sdk().kernelLock);
    if (!Sdk().kernel) return E_UNEXPECTED;
    const DWORD added = Sdk().kernel->AddMonitor(id, path, flags, action, timeout);
    // This code gets the same answer as a front without a kernel; the others are converted to an
    // HRESULT.
    if (added == ERROR_ALREADY_EXISTS) return E_UNEXPECTED;
    return HResultFromWin32Error(added);
}

HRESULT RemoveMonitor(int id) {
    if (id < 0 || id > ZEPE_MAX_MONITOR_ID) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(Sdk().kernelLock);
    if (!Sdk().kernel) return E_UNEXPECTED;
    return Sdk().kernel->RemoveMonitor(id) == 0 ? S_OK : E_UNEXPECTED;
}

}  // namespace zepe
