#include "wipe_command.h"

#include "anti_theft_code.h"
#include "device_wipe.h"
#include "service_log.h"

namespace zep::service {

void CWipeCommand::SetContext(const TaskContext& context) {
    tag_ = context.tag;
    log_ = context.log;
}

DWORD CWipeCommand::OnSms(const SmsInfo* sms, DWORD reserved) {
    if (!sms || !sms->text || !HasCommandPrefix(sms->text, kWipeCommandPrefix)) return SMS_NOT_MINE;
    // A wrong code or a switched-off command is not answered: the message is taken all the same.
    if (!CommandCodeAccepted(*host_, sms->text, ANTITHEFT_SMS_CLEAN, &settings_)) return SMS_TAKE;
    WipeDevice(settings_, reserved);
    if (CEventLog* log = log_) LogEvent(*log, QR_EV_DEVICE_CLEANED, static_cast<BYTE>(tag_ & 0xFF), {});
    return SMS_TAKE;
}

}  // namespace zep::service
