#include "event_log_lock.h"

#include <mutex>

#include "zep/sync.h"

namespace {

// Plain data without a destructor: log files that live in static objects may still take the
// lock while the module's statics go away.
struct EventLogLockState {
    CRITICAL_SECTION section;
    HANDLE filesMutex;
    unsigned depth;  // changed only by the thread that holds the section
    int users;
};
EventLogLockState g_lock{};
std::mutex g_usersGuard;  // trivially destructible with this library

}  // namespace

void EventLogLockAddUser() {
    std::lock_guard<std::mutex> guard(g_usersGuard);
    if (g_lock.users++ == 0) {
        InitializeCriticalSection(&g_lock.section);
        g_lock.depth = 0;
        // Without the device-wide mutex the module still serialises its own writers.
        g_lock.filesMutex = CreateMutexW(nullptr, FALSE, EVENT_LOG_MUTEX_NAME);
    }
}

void EventLogLockRemoveUser() {
    std::lock_guard<std::mutex> guard(g_usersGuard);
    if (--g_lock.users == 0) {
        if (g_lock.filesMutex) CloseHandle(g_lock.filesMutex);
        g_lock.filesMutex = nullptr;
        DeleteCriticalSection(&g_lock.section);
    }
}

void EventLogLockEnter() {
    EnterCriticalSection(&g_lock.section);
    // An abandoned mutex (the other copy died mid-record) is ours all the same: a record cut
    // short is one that readers already take as a prefix of its fields.
    if (g_lock.depth++ == 0 && g_lock.filesMutex)
        WaitForSingleObject(g_lock.filesMutex, INFINITE);
}

void EventLogLockLeave() {
    if (--g_lock.depth == 0 && g_lock.filesMutex) ReleaseMutex(g_lock.filesMutex);
    LeaveCriticalSection(&g_lock.section);
}
