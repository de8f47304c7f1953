// The SMS store and the contacts as the layer's tools and services reach them.
#include "message_db.h"
#include "sms_entry_id.h"
#include "zep/timeapi.h"

namespace zep::phone {

std::vector<BYTE> SmsFolderEntryId(SmsFolder folder) { return MakeEntryId(MAPI_FOLDER, static_cast<DWORD>(folder)); }
std::vector<BYTE> SmsMessageEntryId(DWORD id) { return MakeEntryId(MAPI_MESSAGE, id); }

HRESULT StoreSms(SmsFolder folder, std::u16string_view sender, std::u16string_view text, DWORD* id) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return CMessageDb::Acquire()->Insert(folder, sender, text, static_cast<std::int64_t>(FileTimeToU64(now)), id);
}

HRESULT ListSms(SmsFolder folder, std::vector<StoredMessage>* messages) {
    return CMessageDb::Acquire()->List(folder, messages);
}

HRESULT GetSms(DWORD id, StoredMessage* message) { return CMessageDb::Acquire()->Get(id, message); }

HRESULT AddContact(std::u16string_view name, std::u16string_view number) {
    if (name.empty() || number.empty()) return E_INVALIDARG;
    return CMessageDb::Acquire()->AddContact(name, number);
}

HRESULT FindContact(std::u16string_view number, std::u16string* name) {
    return CMessageDb::Acquire()->FindContact(number, name);
}

std::u16string SenderAddress(std::u16string_view number) {
    std::u16string name;
    if (FindContact(number, &name) == S_OK) return name + u" <" + std::u16string(number) + u">";
    return std::u16string(number);
}

}  // namespace zep::phone
