/*
 * Decides whether one SMS stays, and keeps it when the service cannot be asked or gives no answer.
 * CheckSms looks for the service's events, takes the number out of the address, reads the
 * published folder and flags, and lets Judge form a verdict from them. That verdict travels with
 * the text and the number to the service as a question, and the answer alone decides: 0 keeps the
 * message, another value deletes it. Even a black list match is thus just information for the
 * service.
 */
#include "sms_filter.h"

#include <algorithm>

#include "channel/channel.h"
#include "spam_list_file.h"
#include "spam_list_match.h"
#include "zep/engine/zep_codes.h"
#include "zep/handle.h"
#include "zep/sync.h"
#include "zep/text.h"
#include "zep/winreg.h"

namespace {

// Existence is the whole signal: the handle is closed again on return, and whether the event is
// signaled plays no part.
bool EventExists(const WCHAR* name) {
    zep::UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
    return event.valid();
}

bool KeepAsking(void*) { return ServiceIsThere(); }

// Both channels of the question, closed again whatever happens.
class CQuestionChannels {
public:
    CQuestionChannels() {
        questions_ = CreateShared(Callback_SM, 0) != nullptr;
        answers_ = CreateShared(CALLBACK_RESULT, 0) != nullptr;
    }
    // Each channel is closed only if its own opening succeeded, which also covers a pair that was
    // opened halfway.
    ~CQuestionChannels() {
        if (questions_) CloseShared(Callback_SM);
        if (answers_) CloseShared(CALLBACK_RESULT);
    }
    CQuestionChannels(const CQuestionChannels&) = delete;
    CQuestionChannels& operator=(const CQuestionChannels&) = delete;
    bool Open() const { return questions_ && answers_; }

private:
    bool questions_;
    bool answers_;
};

bool ListMatches(const std::u16string& folder, bool isBlack, const SpamListItem& item) {
    CSpamListStore store;
    if (!store.SetFolder(folder.c_str())) return false;
    // A list that cannot be read has no match.
    if (LoadList(store, isBlack, true) != 0) return false;
    // The list was loaded with dropExpired set, so an expired entry is not in the store and cannot
    // match.
    return MatchList(store, item);
}

}  // namespace

std::u16string ExtractSenderNumber(const WCHAR* address) {
    if (address == nullptr) return {};
    const std::u16string_view whole(address);
    const std::size_t open = whole.find(u'<');
    std::u16string_view rest = open == std::u16string_view::npos ? whole : whole.substr(open + 1);
    // For "Home <+4912>" the rest is "+4912>", and the cut at '>' leaves "+4912". Without a '>'
    // find gives npos, and substr keeps the whole rest.
    rest = rest.substr(0, rest.find(u'>'));
    return std::u16string(rest.substr(0, SMS_SENDER_NUMBER_CHARS));
}

bool ServiceIsThere() { return EventExists(ANTISPAM_ALIVE_EVENT) && EventExists(SDK_UNLOAD_EVENT); }

AntispamConfig ReadAntispamConfig() {
    AntispamConfig config;
    zep::UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return config;
    WCHAR folder[SMS_REGISTRY_FOLDER_CHARS + 1] = {};
    DWORD type = 0, size = sizeof(folder) - sizeof(WCHAR);  // room kept for a terminator
    const LONG rc = RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    if (rc == ERROR_SUCCESS && type == REG_SZ) {
        // The size is in bytes and may include the terminator: 6 bytes are 3 elements, and the
        // bounded length stops at a 0 among them.
        config.folder.assign(folder, zep::WideLengthBounded(folder, size / sizeof(WCHAR)));
    } else if (rc == ERROR_MORE_DATA) {
        config.folderFits = false;
    }
    // A value that fits the buffer can still exceed the 127 characters that the lists keep of
    // their folder.
    if (config.folder.size() >= SPAM_FOLDER_CHARS) config.folderFits = false;

    // A missing value or one of another size leaves the default, under which contacts pass.
    DWORD flags = 0;
    size = sizeof(flags);
    if (RegQueryValueExW(key.get(), ANTISPAM_FLAGS_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&flags), &size) ==
            ERROR_SUCCESS &&
        size == sizeof(flags))
        config.flags = flags;
    return config;
}

SmsVerdict CSmsFilter::Judge(const std::u16string& number, const WCHAR* address, const WCHAR* text,
                             const AntispamConfig& config) {
    const std::u16string_view message = text ? std::u16string_view(text) : std::u16string_view();
    SpamListItem item;
    item.number = number.c_str();
    // The counted lengths include the terminator: "+4912" has 5 characters and gets 6. The item
    // only points at the strings, so they must outlive its use.
    item.numberLength = static_cast<DWORD>(number.size() + 1);
    item.text = message.data() ? message.data() : u"";
    item.textLength = static_cast<DWORD>(message.size() + 1);
    item.typeMask = AS_TYPE_SMS;

    if (!config.folder.empty()) {
        // The black list comes first, so a message that matches both lists is judged black.
        if (ListMatches(config.folder, true, item)) return SENDER_BLACK_LIST;
        if (ListMatches(config.folder, false, item)) return SENDER_WHITELIST;
    }
    // The two are equal only when extraction cut nothing away: "+4912" stays itself and is
    // unknown, while "Home <+4912>" differs and is treated as a contact.
    if (address != nullptr && number == address) return SENDER_UNKNOWN;
    return (config.flags & ANTISPAM_FLAG_CONTACTS_PASS) ? SENDER_WHITELIST : SENDER_CONTACT;
}

bool CSmsFilter::CheckSms(const WCHAR* address, const WCHAR* text) {
    if (!ServiceIsThere()) return true;
    const std::u16string number = ExtractSenderNumber(address);
    const AntispamConfig config = ReadAntispamConfig();
    flags_ = config.flags;
    // A folder cut to fit would name other lists: such a message stays, unjudged.
    if (!config.folderFits) return true;

    ScanEvent question{};
    question.ev = EVENT_SMS_CHECK;
    question.par = static_cast<std::int32_t>(Judge(number, address, text, config));
    zep::WideCopy(question.name, SCAN_EVENT_TEXT_CHARS, text ? text : u"");
    zep::WideCopy(question.extra, SCAN_EVENT_TEXT_CHARS, number);
    question.id = 0;
    question.monitorID = SMS_MONITOR_ID;

    CQuestionChannels channels;
    if (!channels.Open()) return true;
    // A question that fails leaves 0 here, the answer that keeps the message.
    DWORD answer = 0;
    if (AskCallback(&question, sizeof(question), SMS_QUESTION_PUT_MS, SMS_ANSWER_POLL_MS, SMS_ANSWER_PAUSE_MS,
                    KeepAsking, nullptr, &answer) != 0)
        answer = 0;
    return answer == 0;
}
