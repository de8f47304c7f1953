// The log lock of this module: a recursive critical section shared by every CEventLogFile of
// the module and, taken inside it, the device-wide mutex that every copy of the log code (the
// service's, the GUI library's) shares, so that two copies never change the files at once.
// The first CEventLogFile built initialises it, the last one destroyed deletes it.
#pragma once

inline constexpr char16_t EVENT_LOG_MUTEX_NAME[] = u"ZEP_EventLogFiles";

void EventLogLockAddUser();
void EventLogLockRemoveUser();
void EventLogLockEnter();
void EventLogLockLeave();

class CEventLogLockGuard {
public:
    CEventLogLockGuard() { EventLogLockEnter(); }
    ~CEventLogLockGuard() { EventLogLockLeave(); }
    CEventLogLockGuard(const CEventLogLockGuard&) = delete;
    CEventLogLockGuard& operator=(const CEventLogLockGuard&) = delete;
};
