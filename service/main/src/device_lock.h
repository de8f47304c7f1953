// CDeviceLock: the full-screen lock that only the owner's code opens, with all network traffic
// blocked while it is shown. It is also the "BLOCK:" command of the SMS command chain.
//
// One lock runs at a time: a lock thread shows the screen, a watcher thread switches block-all on
// once the screen is shown and off after the code. A request while a lock runs joins it (and
// makes it persist when it asked to); one that comes after the code was entered but before the
// lock has ended runs the lock once more.
#pragma once

#include <atomic>
#include <mutex>

#include "app_host.h"
#include "sms_command.h"
#include "task.h"
#include "zep/handle.h"
#include "zep/store/anti_theft_settings.h"

namespace zep::service {

class CProtectionService;
class CDeviceLock;

// What shows the lock, on the lock thread: returns true once the right code was entered, false
// when the screen could not be shown or the lock ends with the service.
class ILockScreen {
public:
    virtual bool Run(CDeviceLock& lock) = 0;

protected:
    ~ILockScreen() = default;
};

// Posted to the lock screen's window when the service ends: it closes without unlocking.
inline constexpr UINT WM_LOCK_SERVICE_ENDS = WM_APP + 0x141;

class CDeviceLock final : public ISmsCommandHandler {
public:
    explicit CDeviceLock(CProtectionService* service);
    ~CDeviceLock();
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

    DWORD OnSms(const SmsInfo* sms, DWORD reserved) override;
    // Starts the lock (or joins the one running) and returns at once.
    void StartLock(BOOL persist);
    // Whether block-all is on for a lock in force (the lock flag).
    bool IsLocked() const;
    // From StartLock until the lock has ended.
    bool InForce() const { return running_.load(); }
    // The lock screen's window while it is open; NULL otherwise.
    HWND Window() const { return window_.load(); }
    void SetContext(const TaskContext& context);
    // NULL: the lock dialog.
    void SetScreen(ILockScreen* screen) { screen_ = screen; }
    // Waits until no lock runs; false when one still runs after ms.
    bool WaitUntilEnded(DWORD ms) const;

    // For the screen.
    IAppHost& Host();
    // The screen is on: its window, and the shown event for the watcher.
    void Shown(HWND window);
    // The right code was entered.
    void Unlocked();
    bool ServiceEnds() const { return ending_.load(); }

private:
    static DWORD LockThreadEntry(LPVOID self);
    static DWORD WatcherThreadEntry(LPVOID self);
    void LockThread();
    // One lock from the events to the watcher's end; true when the code opened it.
    bool RunLock();
    void LockWatcherThread();
    // Sets or clears the persisted-lock feature bit in the settings (under mutex_).
    void WritePersistBit(bool set);
    void Log(BYTE type);

    CProtectionService* service_;
    AntiTheftSettings settings_{};  // the "BLOCK:" command's copy
    std::atomic<ILockScreen*> screen_{nullptr};
    std::atomic<DWORD> tag_{0xFFFFFFFFu};
    std::atomic<CEventLog*> log_{nullptr};

    // The lock's state: one lock at a time.
    mutable std::mutex mutex_;
    std::atomic<bool> running_{false};
    bool persist_ = true;
    bool persistWritten_ = false;  // feature bit 0x80 set by this lock
    bool persistStepDone_ = false;
    bool closed_ = false;  // the code was entered; the lock is ending
    bool again_ = false;   // a request came after the code: lock once more
    bool againPersist_ = false;
    zep::UniqueHandle lockThread_;
    zep::UniqueHandle watcher_;
    zep::UniqueHandle shown_;
    zep::UniqueHandle unlocked_;
    zep::UniqueHandle serviceEnds_;
    std::atomic<bool> ending_{false};
    std::atomic<HWND> window_{nullptr};
};

}  // namespace zep::service
