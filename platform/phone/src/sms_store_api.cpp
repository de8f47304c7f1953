// The SMS store and the contacts as the layer's tools and services reach them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "message_db.h"
#include "zep/device.h"
#include "zep/handle.h"
#include "zep/sync.h"
#include "sms_entry_id.h"
#include "zep/timeapi.h"

namespace zep::phone {

std::vector<BYTE> SmsFolderEntryId(SmsFolder folder) { return MakeEntryId(MAPI_FOLDER, static_cast<DWORD>(folder)); }
std::vector<BYTE> SmsMessageEntryId(DWORD id) { return MakeEntryId(MAPI_MESSAGE, id); }

namespace {

// The same clock and unit as SmsSendMessage stamps on sent messages, so the times of both can be
// compared.
std::int64_t NowFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>(FileTimeToU64(now));
}

}  // namespace

// The message is stamped with the time of this call; a caller cannot give its own.
HRESULT StoreSms(SmsFolder folder, std::u16string_view sender, std::u16string_view text, DWORD* id) {
    return CMessageDb::Acquire()->Insert(folder, sender, text, NowFileTime(), id);
}

HRESULT ListSms(SmsFolder folder, std::vector<StoredMessage>* messages) {
    return CMessageDb::Acquire()->List(folder, messages);
}

HRESULT GetSms(DWORD id, StoredMessage* message) { return CMessageDb::Acquire()->Get(id, message); }

HRESULT AddContact(std::u16string_view name, std::u16string_view number) {
    // An empty number would match a message without a sender, and an empty name would give "
    // <number>" in SenderAddress, so both are refused.
    if (name.empty() || number.empty()) return E_INVALIDARG;
    return CMessageDb::Acquire()->AddContact(name, number);
}

HRESULT FindContact(std::u16string_view number, std::u16string* name) {
    return CMessageDb::Acquire()->FindContact(number, name);
}

std::u16string SenderAddress(std::u16string_view number) {
    std::u16string name;
    // A contact turns "+1" into "Anna <+1>". Any other result of the lookup, a database error
    // included, gives the bare number, so a sender always has some address.
    if (FindContact(number, &name) == S_OK) return name + u" <" + std::u16string(number) + u">";
    return std::u16string(number);
}

HRESULT QueueIncomingSms(std::u16string_view number, const std::u16string* name, std::u16string_view text,
                         DWORD* ticket) {
    // The ticket is required because it is the key to the message from here on: FileIncomingSms,
    // FinishIncomingSms and IncomingSmsOutcome all take it.
    if (number.empty() || ticket == nullptr) return E_INVALIDARG;
    if (HRESULT hr = CMessageDb::Acquire()->QueueIncoming(number, name, text, ticket); FAILED(hr)) return hr;
    // The message is queued before the event is set, so a woken listener finds it there. The event
    // is auto-reset and wakes one waiter. The call succeeds even if the event cannot be made,
    // since the message is already in the queue.
    UniqueHandle arrived(CreateEventW(nullptr, FALSE, FALSE, kSmsArrivedEvent));
    if (arrived) SetEvent(arrived.get());
    return S_OK;
}

HRESULT NextIncomingSms(IncomingSms* sms) { return CMessageDb::Acquire()->NextIncoming(sms); }

HRESULT FileIncomingSms(DWORD ticket, std::u16string_view sender, std::u16string_view text, DWORD* message) {
    // The time stored is that of filing, not the moment QueueIncomingSms took the message in.
    return CMessageDb::Acquire()->FileIncoming(ticket, sender, text, NowFileTime(), message);
}

HRESULT FinishIncomingSms(DWORD ticket, DWORD message, std::u16string_view outcome) {
    return CMessageDb::Acquire()->FinishIncoming(ticket, message, outcome);
}

HRESULT IncomingSmsOutcome(DWORD ticket, std::u16string* outcome) {
    return CMessageDb::Acquire()->IncomingOutcome(ticket, outcome);
}

// Returns a descriptor that holds the lock for as long as it stays open; the caller owns it and
// closes it to give the lock up. -1 means that the lock is held elsewhere or that the store or the
// file could not be opened.
int LockSmsInbox() {
    const std::string folder = DeviceRoot() + "/.zep";
    if (CMessageDb::Acquire()->OpenResult() != S_OK) return -1;  // lays out the hidden folder
    // O_CLOEXEC matters: a program started from this process would otherwise inherit the
    // descriptor and keep the lock after its owner is gone. O_NOFOLLOW refuses a symbolic link in
    // the file's place.
    int fd = ::open((folder + "/smsinbox.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // LOCK_NB makes a held lock fail at once instead of waiting, which SmsInboxRunning relies on.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SmsInboxRunning() {
    int fd = LockSmsInbox();
    // Tests by trying to take the lock. Every failure of LockSmsInbox counts as running, not just
    // a lock that is held.
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

}  // namespace zep::phone

namespace zep::phone {

HRESULT ListSentSms(std::vector<SentSms>* sent) { return CMessageDb::Acquire()->ListSent(sent); }

// Kept in the database, so it also reaches SmsSendMessage in other processes. Only the exact value
// "1" makes sends fail; "0" and a setting never written both let them through.
HRESULT SetSmsSendsFail(bool fail) { return CMessageDb::Acquire()->SetSetting("sms.fail", fail ? u"1" : u"0"); }

bool SmsSendsFail() {
    std::u16string value;
    return CMessageDb::Acquire()->GetSetting("sms.fail", &value) == S_OK && value == u"1";
}

// One setting, so that a reader never sees a state with another SIM's identity.
constexpr char16_t kSimReady[] = u"ready:";

HRESULT SetSim(SimState state, std::u16string_view identity) {
    // A ready SIM must have an identity, because lineGetGeneralInfo hands it out as the subscriber
    // number. For the other states the identity is ignored.
    if (state == SimState::Ready && identity.empty()) return E_INVALIDARG;
    // State and identity share one string: Ready with "123" is stored as "ready:123", and GetSim
    // cuts the first 6 characters off again. A state that is neither Ready nor NotReady is stored
    // as absent.
    std::u16string value = state == SimState::Ready      ? kSimReady + std::u16string(identity)
                           : state == SimState::NotReady ? u"not-ready"
                                                         : u"absent";
    return CMessageDb::Acquire()->SetSetting("sim", value);
}

SimState GetSim(std::u16string* identity) {
    std::u16string value;
    if (identity) identity->clear();
    // A setting never written or not readable counts as no SIM, and so does any text GetSim does
    // not know. The identity was cleared above, so it is empty in every state but Ready.
    if (CMessageDb::Acquire()->GetSetting("sim", &value) != S_OK) return SimState::Absent;
    if (value == u"not-ready") return SimState::NotReady;
    if (!std::u16string_view(value).starts_with(kSimReady)) return SimState::Absent;
    if (identity) *identity = value.substr(std::char_traits<char16_t>::length(kSimReady));
    return SimState::Ready;
}

}  // namespace zep::phone

namespace zep::phone {

// The folder numbers that the three item calls below accept. Each asks here first, so an unknown
// number is refused before it reaches the database.
bool IsPimFolder(DWORD folder) {
    for (DWORD known : {9u, 13u, 10u, 102u, 101u})
        if (folder == known) return true;
    return false;
}

HRESULT AddPimItem(DWORD folder, std::u16string_view text) {
    if (!IsPimFolder(folder)) return E_INVALIDARG;
    return CMessageDb::Acquire()->AddPimItem(folder, text);
}

HRESULT ListPimItems(DWORD folder, std::vector<std::u16string>* texts) {
    if (!IsPimFolder(folder)) return E_INVALIDARG;
    return CMessageDb::Acquire()->ListPimItems(folder, texts);
}

HRESULT RemovePimItemAt(DWORD folder, DWORD position) {
    if (!IsPimFolder(folder)) return E_INVALIDARG;
    return CMessageDb::Acquire()->RemovePimItemAt(folder, position);
}

HRESULT AddNetEntry(NetEntryKind kind, std::u16string_view name) {
    if (name.empty()) return E_INVALIDARG;
    return CMessageDb::Acquire()->AddNetEntry(kind, name);
}

HRESULT ListNetEntries(std::vector<NetEntry>* entries) { return CMessageDb::Acquire()->ListNetEntries(entries); }

HRESULT DeleteNetEntries(NetEntryKind kind) { return CMessageDb::Acquire()->DeleteNetEntries(kind); }

}  // namespace zep::phone
