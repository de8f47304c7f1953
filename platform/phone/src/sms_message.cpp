// A message of the SMS store. Its properties are read from the store at each GetProps, so a
// message another process deleted answers MAPI_E_OBJECT_DELETED.
#include "message_db.h"
#include "mapi_object.h"
#include "mapi_props.h"
#include "sms_entry_id.h"

namespace zep::phone {
namespace {

// Keeps the number and none of the content, so it can outlive the message it stands for.
class CSmsMessage final : public CMapiObject<IMessage> {
public:
    explicit CSmsMessage(DWORD id) : id_(id) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(iid, object, {&IID_IMessage});
    }

    HRESULT GetProps(const SPropTagArray* tags, ULONG, ULONG* count, LPSPropValue* props) override {
        StoredMessage message;
        HRESULT hr = CMessageDb::Acquire()->Get(id_, &message);
        // CreateSmsMessage found the message before it made this object, so not finding it now
        // means it was deleted since. Other database errors pass unchanged.
        if (hr == MAPI_E_NOT_FOUND) return MAPI_E_OBJECT_DELETED;
        if (FAILED(hr)) return hr;
        CPropSet set;
        set.AddBinary(PR_ENTRYID, MakeEntryId(MAPI_MESSAGE, id_));
        set.AddLong(PR_OBJECT_TYPE, MAPI_MESSAGE);
        // The whole text goes out as the subject. There is no body property in the set.
        set.AddText(PR_SUBJECT_W, message.text);
        set.AddText(PR_SENDER_EMAIL_ADDRESS_W, message.sender);
        set.AddTime(PR_MESSAGE_DELIVERY_TIME, message.time);
        return set.Answer(tags, count, props);
    }

private:
    DWORD id_;
};

}  // namespace

HRESULT CreateSmsMessage(DWORD id, IMessage** message) {
    *message = nullptr;
    StoredMessage stored;
    // Read just to prove that the message exists; the content is dropped. Here a missing message
    // stays MAPI_E_NOT_FOUND, unlike in GetProps.
    if (HRESULT hr = CMessageDb::Acquire()->Get(id, &stored); FAILED(hr)) return hr;
    auto* created = new (std::nothrow) CSmsMessage(id);
    if (created == nullptr) return E_OUTOFMEMORY;
    *message = created;
    return S_OK;
}

}  // namespace zep::phone
