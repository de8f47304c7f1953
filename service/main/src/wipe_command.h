// CWipeCommand: the "CLEAN:" command of the SMS command chain. With SMS-Clean on and the owner's
// code after the prefix, it wipes what the anti-theft options choose and logs the wipe.
#pragma once

#include <atomic>

#include "app_host.h"
#include "sms_command.h"
#include "task.h"
#include "zep/store/anti_theft_settings.h"

namespace zep::service {

inline constexpr WCHAR kWipeCommandPrefix[] = u"CLEAN:";

class CWipeCommand final : public ISmsCommandHandler {
public:
    explicit CWipeCommand(IAppHost* host) : host_(host) {}
    CWipeCommand(const CWipeCommand&) = delete;
    CWipeCommand& operator=(const CWipeCommand&) = delete;

    // SMS_NOT_MINE without the prefix; SMS_TAKE for every message with it, whatever it did.
    DWORD OnSms(const SmsInfo* sms, DWORD reserved) override;
    void SetContext(const TaskContext& context);

private:
    IAppHost* host_;
    AntiTheftSettings settings_{};  // read afresh for every command
    std::atomic<DWORD> tag_{0xFFFFFFFFu};
    std::atomic<CEventLog*> log_{nullptr};
};

}  // namespace zep::service
