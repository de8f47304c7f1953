/*
 * Threads the handlers into a list through their own link fields and offers each SMS to them in
 * turn. The list holds bare pointers, so a handler must stay alive while it is linked.
 */
#include "sms_command_chain.h"

namespace zep::service {

bool CSmsCommandChain::Contains(const ISmsCommandHandler* handler) const {
    // A sole handler has no neighbours; only the head and tail tests recognise it.
    return handler && (handler->next || handler->previous || handler == head_ || handler == tail_);
}

DWORD CSmsCommandChain::Append(DWORD mode, ISmsCommandHandler* handler) {
    if (!handler || Contains(handler)) return 1;
    handler->mode = mode;
    handler->next = nullptr;
    handler->previous = tail_;
    if (tail_) tail_->next = handler;
    else head_ = handler;
    tail_ = handler;
    return 0;
}

DWORD CSmsCommandChain::Dispatch(const SmsInfo* sms, DWORD reserved) const {
    DWORD answer = SMS_NOT_MINE;
    for (ISmsCommandHandler* handler = head_; handler; handler = handler->next) {
        if (answer != SMS_NOT_MINE && handler->mode != SMS_HANDLER_LISTENS) continue;
        DWORD result = handler->OnSms(sms, reserved);
        if (handler->mode == SMS_HANDLER_ANSWERS) answer = result;
    }
    return answer;
}

}  // namespace zep::service
