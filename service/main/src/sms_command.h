// An incoming SMS as the anti-theft command handlers see it, and the handlers' common shape.
// A handler carries its own links in the service's command chain; the chain never frees one.
#pragma once

#include "zep/windows.h"

struct SmsInfo {
    DWORD senderLength;  // characters
    const WCHAR* sender;
    DWORD textLength;  // characters
    const WCHAR* text;  // zero-terminated
};

// Answers of a handler and of the chain.
inline constexpr DWORD SMS_NOT_MINE = 0;
inline constexpr DWORD SMS_KEEP = 1;
inline constexpr DWORD SMS_TAKE = 2;

// Chain modes: the answer counts, or the handler runs for every message and its answer does not.
inline constexpr DWORD SMS_HANDLER_ANSWERS = 0;
inline constexpr DWORD SMS_HANDLER_LISTENS = 1;

class ISmsCommandHandler {
public:
    virtual DWORD OnSms(const SmsInfo* sms, DWORD reserved) = 0;

    ISmsCommandHandler* next = nullptr;
    ISmsCommandHandler* previous = nullptr;
    DWORD mode = SMS_HANDLER_ANSWERS;

protected:
    ~ISmsCommandHandler() = default;
};
