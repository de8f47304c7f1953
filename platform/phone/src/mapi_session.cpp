// A logon to the device's messaging: the stores table and the SMS store opened by its entry id.
#include "message_db.h"
#include "mapi_object.h"
#include "sms_entry_id.h"

namespace zep::phone {
namespace {

// Each logon gets its own object with its own logged-off flag. The stores table and the SMS store
// are made without a reference to the session, so Logoff only stops this object from handing out
// more of them.
class CMapiSession final : public CMapiObject<IMAPISession> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(iid, object, {&IID_IMAPISession});
    }

    HRESULT GetMsgStoresTable(ULONG, IMAPITable** table) override {
        if (table == nullptr) return E_INVALIDARG;
        *table = nullptr;
        if (loggedOff_) return MAPI_E_LOGON_FAILED;
        return CreateStoresTable(table);
    }

    HRESULT OpenMsgStore(ULONG_PTR, ULONG cbEntryID, const ENTRYID* entryID, const IID* iid, ULONG,
                         IMsgStore** store) override {
        if (store == nullptr) return E_INVALIDARG;
        *store = nullptr;
        if (loggedOff_) return MAPI_E_LOGON_FAILED;
        auto id = ParseEntryId(cbEntryID, entryID);
        // An id that does not parse or names another kind of object is invalid; a well-formed
        // store id with a different number is merely not found.
        if (!id || id->kind != MAPI_STORE) return MAPI_E_INVALID_ENTRYID;
        if (id->number != kSmsStoreNumber) return MAPI_E_NOT_FOUND;
        if (iid != nullptr && *iid != IID_IUnknown && *iid != IID_IMsgStore) return MAPI_E_INTERFACE_NOT_SUPPORTED;
        return CreateSmsStore(store);
    }

    HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
        loggedOff_ = true;
        return S_OK;
    }

private:
    std::atomic<bool> loggedOff_{false};
};

}  // namespace

std::vector<BYTE> SmsStoreEntryId() { return MakeEntryId(MAPI_STORE, kSmsStoreNumber); }

}  // namespace zep::phone

using namespace zep::phone;

extern "C" ZEPPLAT_API HRESULT MAPILogonEx(ULONG_PTR, LPWSTR, LPWSTR, ULONG, IMAPISession** session) {
    if (session == nullptr) return E_INVALIDARG;
    *session = nullptr;
    // The lease is a temporary, so the database lock is held only for this statement and is free
    // again before the session is made.
    if (FAILED(CMessageDb::Acquire()->OpenResult())) return MAPI_E_LOGON_FAILED;
    *session = new (std::nothrow) CMapiSession;
    return *session ? S_OK : E_OUTOFMEMORY;
}

extern "C" ZEPPLAT_API void FreeProws(SRowSet* rows) {
    if (rows == nullptr) return;
    // Each row's values are a block of their own, reachable only through the set, so they go
    // before it.
    for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}
