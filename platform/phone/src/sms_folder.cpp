// A folder of the SMS store, opened for reading or (MAPI_MODIFY) for changing.
#include <vector>

#include "message_db.h"
#include "mapi_object.h"
#include "mapi_props.h"
#include "sms_entry_id.h"

namespace zep::phone {
namespace {

// The switch covers the five folders; a value outside them, which a cast from a number can make,
// falls past it to an empty name. CSmsMsgStore::OpenEntry keeps such numbers out by asking
// KnownFolder first.
const char16_t* FolderName(SmsFolder folder) {
    switch (folder) {
        case SmsFolder::Outbox:
            return u"Outbox";
        case SmsFolder::DeletedItems:
            return u"Deleted Items";
        case SmsFolder::SentItems:
            return u"Sent Items";
        case SmsFolder::Drafts:
            return u"Drafts";
        case SmsFolder::Inbox:
            return u"Inbox";
    }
    return u"";
}

// Holds no messages, just which folder it is and whether it may change it. Each call goes to
// CMessageDb again, so two objects open on one folder see each other's deletions.
class CSmsFolder final : public CMapiObject<IMAPIFolder> {
public:
    CSmsFolder(SmsFolder folder, bool modify) : folder_(folder), modify_(modify) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return Query(iid, object, {&IID_IMAPIFolder});
    }

    HRESULT GetProps(const SPropTagArray* tags, ULONG, ULONG* count, LPSPropValue* props) override {
        std::vector<StoredMessage> messages;
        // The content count comes from listing the folder at this moment, so a failed read fails
        // the whole call, even when the caller asked for the name alone.
        if (HRESULT hr = CMessageDb::Acquire()->List(folder_, &messages); FAILED(hr)) return hr;
        CPropSet set;
        set.AddBinary(PR_ENTRYID, SmsFolderEntryId(folder_));
        set.AddLong(PR_OBJECT_TYPE, MAPI_FOLDER);
        set.AddText(PR_DISPLAY_NAME_W, FolderName(folder_));
        set.AddLong(PR_CONTENT_COUNT, static_cast<LONG>(messages.size()));
        return set.Answer(tags, count, props);
    }

    HRESULT DeleteMessages(const ENTRYLIST* messages, ULONG, void*, ULONG) override {
        if (!modify_) return MAPI_E_NO_ACCESS;
        // An empty list is valid even with a null array: with cValues 0 the loop does not run and
        // Delete gets no ids.
        if (messages == nullptr || (messages->cValues != 0 && messages->lpbin == nullptr)) return E_INVALIDARG;
        // Every entry is checked before anything is deleted: a list with a foreign id changes nothing.
        std::vector<DWORD> ids;
        for (ULONG i = 0; i < messages->cValues; ++i) {
            auto id = ParseEntryId(messages->lpbin[i].cb, messages->lpbin[i].lpb);
            // ParseEntryId also accepts store and folder ids, so the kind is checked here. Without
            // it a folder's number would be taken for a message's.
            if (!id || id->kind != MAPI_MESSAGE) return MAPI_E_INVALID_ENTRYID;
            ids.push_back(id->number);
        }
        ULONG missing = 0;
        if (HRESULT hr = CMessageDb::Acquire()->Delete(folder_, ids, &missing); FAILED(hr)) return hr;
        // MAPI_W_PARTIAL_COMPLETION is a success code: FAILED() does not catch it. With three ids
        // of which one is already gone, missing is 1 and the caller gets this warning.
        return missing ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }

    HRESULT EmptyFolder(ULONG, void*, ULONG) override {
        if (!modify_) return MAPI_E_NO_ACCESS;
        return CMessageDb::Acquire()->Empty(folder_);
    }

private:
    SmsFolder folder_;
    // Fixed when the folder is opened. DeleteMessages and EmptyFolder test it before they look at
    // anything else.
    bool modify_;
};

}  // namespace

HRESULT CreateSmsFolder(SmsFolder folder, bool modify, IMAPIFolder** object) {
    *object = nullptr;
    // A database that could not be opened is reported here, at the open, and not at the object's
    // first use.
    if (HRESULT hr = CMessageDb::Acquire()->OpenResult(); FAILED(hr)) return hr;
    auto* created = new (std::nothrow) CSmsFolder(folder, modify);
    if (created == nullptr) return E_OUTOFMEMORY;
    *object = created;
    return S_OK;
}

}  // namespace zep::phone
