/*
 * Decides whether an incoming SMS is kept or deleted. The anti-theft command handlers see it
 * first, and a definite answer of theirs ends the matter. Otherwise the anti-spam switch and the
 * sender's verdict decide, and for some senders the owner is asked, whose choice also goes into
 * the white or black list.
 */
#include "sms_routing.h"

#include "protection_service.h"
#include "service_log.h"
#include "window_messages.h"
#include "zep/antispam/antispam.h"
#include "zep/store/protection_state.h"
#include "zep/text.h"

namespace zep::service {
namespace {

// The new-SMS dialog's answers: the owner trusts the sender, or blocks it.
constexpr LRESULT kChoiceYes = 6;
constexpr LRESULT kChoiceNo = 7;

bool UnknownSendersAccepted(CProtectionService* service) {
    ProtectionState state{};
    service->GetSetting(SECTION_PROTECTION, &state, nullptr);
    // Only the low 16 bits count: 0x00010000 gives false, 0x00010001 true.
    return (state.antispamOptions & 0xFFFF) != 0;
}

int AskOwner(CProtectionService* service, const WCHAR* text, const WCHAR* sender) {
    // The send blocks until the window has answered, so the strings need to live no longer than
    // this call. An answer other than yes or no, 0 included, keeps the message and changes no
    // list.
    LRESULT choice = SendMessageW(service->Window(), Messages().guiSmsDlg, reinterpret_cast<WPARAM>(sender),
                                  reinterpret_cast<LPARAM>(text));
    // A sender already in a list stays there: the list refuses the addition.
    if (choice == kChoiceYes) {
        service->AddSpamListEntry(AS_LIST_WHITE, sender, nullptr);
        return SMS_ANSWER_KEEP;
    }
    if (choice == kChoiceNo) {
        service->AddSpamListEntry(AS_LIST_BLACK, sender, nullptr);
        return SMS_ANSWER_DELETE;
    }
    return SMS_ANSWER_KEEP;
}

}  // namespace

int OnIncomingSms(CProtectionService* service, DWORD verdict, const WCHAR* text, const WCHAR* sender) {
    if (!text) text = u"";
    if (!sender) sender = u"";
    const SmsInfo sms{static_cast<DWORD>(WideLength(sender)), sender, static_cast<DWORD>(WideLength(text)), text};
    switch (service->CommandChain().Dispatch(&sms, 0)) {
        case SMS_KEEP:
            return SMS_ANSWER_KEEP;
        case SMS_TAKE:
            return SMS_ANSWER_DELETE;
        default:
            break;
    }
    ProtectionState state{};
    service->GetSetting(SECTION_PROTECTION, &state, nullptr);
    // With anti-spam off the verdict is ignored, but the command handlers have already run.
    if (!state.antispamOn) return SMS_ANSWER_KEEP;
    switch (verdict) {
        case SENDER_BLACK_LIST:
            LogEvent(service->EventLog(), QR_EV_SMS_MESSAGE_BLOCKED, EVENT_TASK_NONE, {sender});
            return SMS_ANSWER_DELETE;
        case SENDER_UNKNOWN:
            // Read again: the owner may have changed it while the message waited.
            if (UnknownSendersAccepted(service)) return SMS_ANSWER_KEEP;
            return AskOwner(service, text, sender);
        case SENDER_CONTACT:
            return AskOwner(service, text, sender);
        default:  // SENDER_WHITELIST and anything else
            return SMS_ANSWER_KEEP;
    }
}

}  // namespace zep::service
