// The device's phone stand-ins as the layer's own tools and services reach them: the SMS message
// store's folders and messages, and the device's contacts. The suite itself reaches the store
// through the messaging calls of zep/mapi.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zep/wintypes.h"

namespace zep::phone {

// The SMS store's folders, with the store property that gives each one's entry id.
enum class SmsFolder : DWORD { Outbox = 1, DeletedItems = 2, SentItems = 3, Drafts = 4, Inbox = 5 };

struct StoredMessage {
    DWORD id = 0;
    SmsFolder folder = SmsFolder::Inbox;
    std::u16string sender;
    std::u16string text;
    std::int64_t time = 0;  // FILETIME ticks (100 ns since 1601) of its arrival
};

// The entry ids of the SMS store (as OpenMsgStore takes it) and of its folders and messages (as
// its OpenEntry takes them).
ZEPPLAT_API std::vector<BYTE> SmsStoreEntryId();
ZEPPLAT_API std::vector<BYTE> SmsFolderEntryId(SmsFolder folder);
ZEPPLAT_API std::vector<BYTE> SmsMessageEntryId(DWORD id);

// Files a message in a folder of the store, stamped with the device's time: S_OK and *id.
ZEPPLAT_API HRESULT StoreSms(SmsFolder folder, std::u16string_view sender, std::u16string_view text, DWORD* id);
ZEPPLAT_API HRESULT ListSms(SmsFolder folder, std::vector<StoredMessage>* messages);
// MAPI_E_NOT_FOUND when the message is gone.
ZEPPLAT_API HRESULT GetSms(DWORD id, StoredMessage* message);

// The device's contacts (Pocket Outlook contacts with a number): a number belongs to at most one
// contact (a second add renames it).
ZEPPLAT_API HRESULT AddContact(std::u16string_view name, std::u16string_view number);
// S_OK and *name, S_FALSE when no contact has that number.
ZEPPLAT_API HRESULT FindContact(std::u16string_view number, std::u16string* name);
// The address an incoming SMS carries: "Name <number>" for a contact's number, else the number.
ZEPPLAT_API std::u16string SenderAddress(std::u16string_view number);

// Incoming SMS: the device's modem side queues them, the SMS inbox (a service of the device)
// files each in the inbox and runs the rule clients over it, then writes what became of it.
struct IncomingSms {
    DWORD ticket = 0;
    std::u16string number;
    bool named = false;   // the sender's name came with the message
    std::u16string name;
    std::u16string text;
    DWORD filed = 0;  // the message the inbox filed it as, before it was done with it (0: not yet)
};
// Set whenever an SMS is queued.
inline constexpr char16_t kSmsArrivedEvent[] = u"zep.phone.SmsArrived";

// Queues an SMS from number (name: the contact's name to show, or NULL to look it up) and
// wakes the inbox: S_OK and *ticket.
ZEPPLAT_API HRESULT QueueIncomingSms(std::u16string_view number, const std::u16string* name,
                                     std::u16string_view text, DWORD* ticket);
// The next SMS waiting for the inbox: S_OK, S_FALSE when none waits.
ZEPPLAT_API HRESULT NextIncomingSms(IncomingSms* sms);
// Files a queued SMS in the inbox (stamped with the device's time) once: an inbox that ends
// before it is done goes on with the same message (IncomingSms::filed) when it starts again.
ZEPPLAT_API HRESULT FileIncomingSms(DWORD ticket, std::u16string_view sender, std::u16string_view text, DWORD* message);
ZEPPLAT_API HRESULT FinishIncomingSms(DWORD ticket, DWORD message, std::u16string_view outcome);
// What the inbox did with a queued SMS: S_OK and *outcome, S_FALSE while it waits.
ZEPPLAT_API HRESULT IncomingSmsOutcome(DWORD ticket, std::u16string* outcome);

// The SMS inbox holds its lock for its life: one inbox per device, and a way to tell that it runs.
// The descriptor of the lock (closed to give it up), or -1 when another inbox holds it.
ZEPPLAT_API int LockSmsInbox();
ZEPPLAT_API bool SmsInboxRunning();

// The SMS the device sent (SmsSendMessage), as the outbox keeps them.
struct SentSms {
    DWORD id = 0;
    std::int64_t time = 0;  // FILETIME ticks of the send
    std::u16string number;
    std::u16string text;
    std::u16string serviceCentre;  // empty: the default one
    bool statusReport = false;
    DWORD messageClass = 0;
};
ZEPPLAT_API HRESULT ListSentSms(std::vector<SentSms>* sent);
// While set, every SmsSendMessage fails and nothing reaches the outbox.
ZEPPLAT_API HRESULT SetSmsSendsFail(bool fail);
ZEPPLAT_API bool SmsSendsFail();

// The device's SIM as telephony reads it: none (the state of a new device), one with its
// subscriber identity, or one not yet readable.
enum class SimState { Absent, Ready, NotReady };
ZEPPLAT_API HRESULT SetSim(SimState state, std::u16string_view identity);
ZEPPLAT_API SimState GetSim(std::u16string* identity);

// Pocket Outlook items: a text per item in the default folders (9 calendar, 13 tasks,
// 10 contacts, 102 infrared, 101 cities), in the order they were made.
ZEPPLAT_API bool IsPimFolder(DWORD folder);
ZEPPLAT_API HRESULT AddPimItem(DWORD folder, std::u16string_view text);
ZEPPLAT_API HRESULT ListPimItems(DWORD folder, std::vector<std::u16string>* texts);
// Position counts from 1: E_INVALIDARG when the folder has no item there.
ZEPPLAT_API HRESULT RemovePimItemAt(DWORD folder, DWORD position);

// The Connection Manager's entries that provisioning documents add and remove.
enum class NetEntryKind : DWORD { Proxy = 1, Vpn = 2, WiFi = 3 };
struct NetEntry {
    NetEntryKind kind;
    std::u16string name;
};
ZEPPLAT_API HRESULT AddNetEntry(NetEntryKind kind, std::u16string_view name);
ZEPPLAT_API HRESULT ListNetEntries(std::vector<NetEntry>* entries);
ZEPPLAT_API HRESULT DeleteNetEntries(NetEntryKind kind);

}  // namespace zep::phone
