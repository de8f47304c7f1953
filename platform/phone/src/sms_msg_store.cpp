// The device's SMS message store: its folders' entry ids as store properties, and its folders
// and messages opened by entry id.
#include "message_db.h"
#include "mapi_object.h"
#include "mapi_props.h"
#include "sms_entry_id.h"

namespace zep::phone {
namespace {

struct FolderProp {
    ULONG tag;
    SmsFolder folder;
};
// Serves two ends: GetProps publishes each folder's entry id under its tag, and KnownFolder
// accepts exactly these folders. A folder missing here can be neither found through the store nor
// opened; a new one also needs its name in FolderName.
constexpr FolderProp kFolderProps[] = {
    {PR_IPM_OUTBOX_ENTRYID, SmsFolder::Outbox},       {PR_IPM_WASTEBASKET_ENTRYID, SmsFolder::DeletedItems},
    {PR_IPM_SENTMAIL_ENTRYID, SmsFolder::SentItems}, {PR_CE_IPM_DRAFTS_ENTRYID, SmsFolder::Drafts},
    {PR_CE_IPM_INBOX_ENTRYID, SmsFolder::Inbox},
};

// The number comes from bytes the caller supplied, so OpenEntry asks this before it casts the
// number to SmsFolder.
bool KnownFolder(DWORD number) {
    for (const auto& f : kFolderProps)
        if (static_cast<DWORD>(f.folder) == number) return true;
    return false;
}

class CSmsMsgStore final : public CMapiObject<IMsgStore> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(iid, object, {&IID_IMsgStore});
    }

    HRESULT GetProps(const SPropTagArray* tags, ULONG, ULONG* count, LPSPropValue* props) override {
        CPropSet set;
        set.AddBinary(PR_ENTRYID, SmsStoreEntryId());
        set.AddLong(PR_OBJECT_TYPE, MAPI_STORE);
        set.AddText(PR_DISPLAY_NAME_W, kSmsStoreName);
        // This is how a client gets to the folders: it reads one of these properties and passes
        // the value to OpenEntry.
        for (const auto& f : kFolderProps) set.AddBinary(f.tag, SmsFolderEntryId(f.folder));
        return set.Answer(tags, count, props);
    }

    HRESULT OpenEntry(ULONG cbEntryID, const ENTRYID* entryID, const IID* iid, ULONG flags, ULONG* objectType,
                      IUnknown** object) override {
        if (object == nullptr) return E_INVALIDARG;
        *object = nullptr;
        auto id = ParseEntryId(cbEntryID, entryID);
        if (!id) return MAPI_E_INVALID_ENTRYID;
        // A null iid or IUnknown takes whatever the entry is. The tests below read *iid only when
        // any is false, so a null iid is not dereferenced.
        const bool any = iid == nullptr || *iid == IID_IUnknown;
        if (id->kind == MAPI_FOLDER) {
            if (!KnownFolder(id->number)) return MAPI_E_NOT_FOUND;
            if (!any && *iid != IID_IMAPIFolder) return MAPI_E_INTERFACE_NOT_SUPPORTED;
            IMAPIFolder* folder = nullptr;
            // MAPI_MODIFY matters for folders alone; it decides whether the new object may delete.
            // For a message the flags are not looked at.
            HRESULT hr = CreateSmsFolder(static_cast<SmsFolder>(id->number), (flags & MAPI_MODIFY) != 0, &folder);
            if (FAILED(hr)) return hr;
            *object = folder;
        } else if (id->kind == MAPI_MESSAGE) {
            if (!any && *iid != IID_IMessage) return MAPI_E_INTERFACE_NOT_SUPPORTED;
            IMessage* message = nullptr;
            HRESULT hr = CreateSmsMessage(id->number, &message);
            if (FAILED(hr)) return hr;
            *object = message;
        } else {
            // ParseEntryId lets three kinds through, so what is left here is MAPI_STORE: the store
            // does not open itself by its own id.
            return MAPI_E_INVALID_ENTRYID;
        }
        // Written on success alone. After a failure the caller's type is as it was, while *object
        // is null.
        if (objectType) *objectType = id->kind;
        return S_OK;
    }
};

}  // namespace

HRESULT CreateSmsStore(IMsgStore** store) {
    *store = nullptr;
    if (HRESULT hr = CMessageDb::Acquire()->OpenResult(); FAILED(hr)) return hr;
    auto* created = new (std::nothrow) CSmsMsgStore;
    if (created == nullptr) return E_OUTOFMEMORY;
    *store = created;
    return S_OK;
}

}  // namespace zep::phone
