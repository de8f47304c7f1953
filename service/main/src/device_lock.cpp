// The device lock's threads, its persisted state and its "BLOCK:" command.
#include "device_lock.h"

#include "anti_theft_code.h"
#include "block_all_client.h"
#include "lock_dialog.h"
#include "main_window.h"
#include "protection_service.h"
#include "service_log.h"
#include "sim_watch.h"
#include "zep/sync.h"

namespace zep::service {
namespace {

constexpr DWORD kShownWaitMs = 10000;
constexpr DWORD kEndWaitMs = 5000;

// The lock flag: block-all is on for a lock in force. The "BLOCK:" command reads it.
std::atomic<DWORD> g_lockFlag{0};

HANDLE NewManualEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

CDeviceLock::CDeviceLock(CProtectionService* service) : service_(service), serviceEnds_(NewManualEvent()) {}

CDeviceLock::~CDeviceLock() {
    ending_ = true;
    SetEvent(serviceEnds_.get());
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        thread = lockThread_.get();
    }
    if (thread) {
        // The screen may not be up yet: tell it until the thread has gone.
        for (DWORD waited = 0; waited < kEndWaitMs; waited += 50) {
            if (HWND window = window_.load()) PostMessageW(window, WM_LOCK_SERVICE_ENDS, 0, 0);
            if (WaitForSingleObject(thread, 50) != WAIT_TIMEOUT) break;
        }
        if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) TerminateThread(thread, static_cast<DWORD>(-10));
    }
    HANDLE watcher = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        watcher = watcher_.get();
    }
    if (watcher && WaitForSingleObject(watcher, kEndWaitMs) == WAIT_TIMEOUT)
        TerminateThread(watcher, static_cast<DWORD>(-10));
}

void CDeviceLock::SetContext(const TaskContext& context) {
    tag_ = context.tag;
    log_ = context.log;
}

bool CDeviceLock::IsLocked() const { return g_lockFlag.load() != 0; }

IAppHost& CDeviceLock::Host() { return *service_; }

DWORD CDeviceLock::OnSms(const SmsInfo* sms, DWORD) {
    if (!sms || !HasCommandPrefix(sms->text, u"BLOCK:")) return SMS_NOT_MINE;
    if (IsLocked()) return SMS_TAKE;
    if (!CommandCodeAccepted(*service_, sms->text, ANTITHEFT_SMS_BLOCK, &settings_)) return SMS_TAKE;
    StartLock(TRUE);
    return SMS_TAKE;
}

void CDeviceLock::StartLock(BOOL persist) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ending_) return;
    if (running_) {
        if (closed_) {
            again_ = true;
            againPersist_ = againPersist_ || persist;
        } else if (persist && !persist_) {
            persist_ = true;
            if (persistStepDone_) WritePersistBit(true);
        }
        return;
    }
    persist_ = persist != 0;
    persistWritten_ = persistStepDone_ = closed_ = again_ = againPersist_ = false;
    running_ = true;
    lockThread_.reset(CreateThread(nullptr, 0, &CDeviceLock::LockThreadEntry, this, 0, nullptr));
    if (!lockThread_) running_ = false;
}

bool CDeviceLock::WaitUntilEnded(DWORD ms) const {
    for (DWORD waited = 0; running_.load(); waited += 10) {
        if (waited >= ms) return false;
        Sleep(10);
    }
    return true;
}

DWORD CDeviceLock::LockThreadEntry(LPVOID self) {
    static_cast<CDeviceLock*>(self)->LockThread();
    return 0;
}

DWORD CDeviceLock::WatcherThreadEntry(LPVOID self) {
    static_cast<CDeviceLock*>(self)->LockWatcherThread();
    return 0;
}

void CDeviceLock::LockThread() {
    for (;;) {
        RunLock();
        std::lock_guard<std::mutex> guard(mutex_);
        if (!again_ || ending_) {
            running_ = false;
            return;
        }
        persist_ = againPersist_;
        persistWritten_ = persistStepDone_ = closed_ = again_ = againPersist_ = false;
    }
}

bool CDeviceLock::RunLock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        shown_.reset(NewManualEvent());
        unlocked_.reset(NewManualEvent());
        watcher_.reset(CreateThread(nullptr, 0, &CDeviceLock::WatcherThreadEntry, this, 0, nullptr));
        if (persist_) WritePersistBit(true);
        persistStepDone_ = true;
    }

    HWND& slot = DialogSlot();
    const HWND noted = std::atomic_ref<HWND>(slot).load();
    ILockScreen* screen = screen_.load();
    const bool opened = (screen ? screen : &LockDialogScreen())->Run(*this);
    // The slot goes back to what it held, unless that window has gone meanwhile.
    HWND lockWindow = window_.exchange(nullptr);
    HWND expected = lockWindow;
    if (lockWindow) std::atomic_ref<HWND>(slot).compare_exchange_strong(expected, IsWindow(noted) ? noted : nullptr);

    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        // A screen that never opened with the code leaves a persisted lock for the next start;
        // so does a request to persist that came after the code, for the lock it runs next.
        if (opened && persistWritten_ && !(again_ && againPersist_)) WritePersistBit(false);
    }
    if (opened) StoreCurrentSimId(service_);
    // Ends a watcher still waiting for a screen that was never shown.
    SetEvent(unlocked_.get());
    HANDLE watcher = watcher_.get();
    if (watcher) WaitForSingleObject(watcher, INFINITE);
    std::lock_guard<std::mutex> guard(mutex_);
    watcher_.reset();
    shown_.reset();
    unlocked_.reset();
    return opened;
}

void CDeviceLock::LockWatcherThread() {
    HANDLE shown = nullptr, unlocked = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        shown = shown_.get();
        unlocked = unlocked_.get();
    }
    const HANDLE untilShown[] = {shown, unlocked, serviceEnds_.get()};
    if (WaitForMultipleObjects(3, untilShown, FALSE, kShownWaitMs) != WAIT_OBJECT_0) return;
    Log(QR_EV_DEVICE_BLOCKED);
    CBlockAllClient firewall;
    if (firewall.Start()) firewall.BlockAll(true);
    g_lockFlag = 1;
    // The service's end comes first: a lock still shown then stays persisted, with no record.
    const HANDLE untilOpened[] = {serviceEnds_.get(), unlocked};
    DWORD woke = WaitForMultipleObjects(2, untilOpened, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) firewall.BlockAll(false);
    firewall.Stop();
    g_lockFlag = 0;
    if (woke == WAIT_OBJECT_0 + 1) Log(QR_EV_DEVICE_UNBLOCKED);
}

void CDeviceLock::Shown(HWND window) {
    window_ = window;
    HANDLE shown = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        shown = shown_.get();
    }
    SetEvent(shown);
}

void CDeviceLock::Unlocked() {
    HANDLE unlocked = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // From the code on, a request no longer joins this lock (its screen is closing): it runs
        // the lock once more.
        closed_ = true;
        unlocked = unlocked_.get();
    }
    SetEvent(unlocked);
}

void CDeviceLock::WritePersistBit(bool set) {
    AntiTheftSettings settings{};
    if (service_->GetSetting(SECTION_ANTITHEFT, &settings, nullptr) != 0) return;
    if (set)
        settings.features = static_cast<WORD>(settings.features | ANTITHEFT_DEVICE_LOCKED);
    else
        settings.features = static_cast<WORD>(settings.features & ~ANTITHEFT_DEVICE_LOCKED);
    if (service_->SetSetting(SECTION_ANTITHEFT, &settings) == 0) persistWritten_ = set;
}

void CDeviceLock::Log(BYTE type) {
    if (CEventLog* log = log_.load()) LogEvent(*log, type, static_cast<BYTE>(tag_.load() & 0xFF), {});
}

}  // namespace zep::service
