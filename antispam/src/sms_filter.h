// CSmsFilter: the rule client's decision for one incoming SMS. It reads everything afresh for
// each message (the service's registry key, both list files, the two named events), forms a
// verdict from the lists and the sender's form, and asks the resident service over the channel
// whether to delete the message. While the service is not there, every message stays.
#pragma once

#include <string>

#include "zep/antispam/antispam.h"
#include "zep/wintypes.h"

inline constexpr WCHAR SDK_UNLOAD_EVENT[] = u"ZEP_UnloadEvent";
inline constexpr DWORD SMS_SENDER_NUMBER_CHARS = 32;
inline constexpr DWORD SMS_REGISTRY_FOLDER_CHARS = 259;
inline constexpr int SMS_MONITOR_ID = 5;
// Time limits of the question: the put, each poll for the answer, the pause between polls.
inline constexpr DWORD SMS_QUESTION_PUT_MS = 5000;
inline constexpr DWORD SMS_ANSWER_POLL_MS = 2000;
inline constexpr DWORD SMS_ANSWER_PAUSE_MS = 100;

// The number of a sender address: after '<' up to '>' or the end when the address holds '<',
// otherwise from its start up to '>' or the end; at most 32 characters.
std::u16string ExtractSenderNumber(const WCHAR* address);

// Both named events of a running service exist.
bool ServiceIsThere();

// What the service has published for the rule client.
struct AntispamConfig {
    std::u16string folder;  // empty: no lists
    DWORD flags = ANTISPAM_FLAG_CONTACTS_PASS;
    bool folderFits = true;  // false: the folder is longer than the lists can use
};
AntispamConfig ReadAntispamConfig();

class CSmsFilter {
public:
    // The verdict on a message from this sender address with this text, by the lists in the
    // folder (none when it is empty) and the flags.
    static SmsVerdict Judge(const std::u16string& number, const WCHAR* address, const WCHAR* text,
                            const AntispamConfig& config);
    // True to keep the message, false to delete it.
    bool CheckSms(const WCHAR* address, const WCHAR* text);

    DWORD Flags() const { return flags_; }

private:
    DWORD flags_ = ANTISPAM_FLAG_CONTACTS_PASS;
};
