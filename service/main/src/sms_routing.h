// The service's side of the SMS rule client's question: the command chain first, then the
// anti-spam rules of the settings, asking the owner where they say so.
#pragma once

#include "zep/windows.h"

namespace zep::service {

class CProtectionService;

// Answers of the question: the message stays in the inbox, or the rule client deletes it.
inline constexpr int SMS_ANSWER_KEEP = 0;
inline constexpr int SMS_ANSWER_DELETE = 3;

// verdict: the rule client's SmsVerdict; text and sender terminated. Runs on zepe's callback thread.
int OnIncomingSms(CProtectionService* service, DWORD verdict, const WCHAR* text, const WCHAR* sender);

}  // namespace zep::service
