// CDeviceLock: the full-screen lock that only the owner's code opens, with all network traffic
// blocked while it is shown. It is also the "BLOCK:" command of the SMS command chain.
#pragma once

#include "sms_command.h"
#include "task.h"

namespace zep::service {

class CDeviceLock final : public ISmsCommandHandler {
public:
    CDeviceLock();
    ~CDeviceLock();
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

    DWORD OnSms(const SmsInfo* sms, DWORD reserved) override;
    // Starts the lock (or joins the one running) and returns at once.
    void StartLock(BOOL persist);
    // Whether block-all is on for a lock in force.
    bool IsLocked() const;
    void SetContext(const TaskContext& context);
};

}  // namespace zep::service
