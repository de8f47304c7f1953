// CSmsCommandChain: the anti-theft command handlers an incoming SMS is offered to, in the order
// they were appended. The handlers carry their own links; the chain never owns or frees one.
#pragma once

#include "sms_command.h"

namespace zep::service {

class CSmsCommandChain {
public:
    // True when the handler is linked into this chain.
    bool Contains(const ISmsCommandHandler* handler) const;
    // 0 appended; 1 when it is already linked (nothing changes then).
    DWORD Append(DWORD mode, ISmsCommandHandler* handler);
    // The first answer of a handler of mode SMS_HANDLER_ANSWERS that is not SMS_NOT_MINE; the
    // listeners (SMS_HANDLER_LISTENS) run for every message and are never the answer.
    DWORD Dispatch(const SmsInfo* sms, DWORD reserved) const;

private:
    ISmsCommandHandler* head_ = nullptr;
    ISmsCommandHandler* tail_ = nullptr;
};

}  // namespace zep::service
