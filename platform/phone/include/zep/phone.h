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

// The device's contacts: a number belongs to at most one contact (a second add renames it).
ZEPPLAT_API HRESULT AddContact(std::u16string_view name, std::u16string_view number);
// S_OK and *name, S_FALSE when no contact has that number.
ZEPPLAT_API HRESULT FindContact(std::u16string_view number, std::u16string* name);
// The address an incoming SMS carries: "Name <number>" for a contact's number, else the number.
ZEPPLAT_API std::u16string SenderAddress(std::u16string_view number);

}  // namespace zep::phone
