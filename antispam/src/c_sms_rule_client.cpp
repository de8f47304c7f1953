/*
 * Opens an incoming message by its entry ID, reads its subject and sender address, and passes both
 * to the filter. A message to be kept is left to the inbox; otherwise DeleteSms opens the
 * destination folder, deletes the message there and only then reports it as handled. A failing
 * messaging call returns its HRESULT with the message still marked not handled. What MAPI hands
 * out is held by small local owners, so the early returns give it back too.
 */
#include "c_sms_rule_client.h"

#include "server_state.h"
#include "zep/debug.h"

namespace {

// A MAPI object or buffer, given back once.
struct CReleased {
    IUnknown* object = nullptr;
    ~CReleased() {
        if (object) object->Release();
    }
};
struct CFreed {
    LPSPropValue value = nullptr;
    ~CFreed() { MAPIFreeBuffer(value); }
};

}  // namespace

// Each live client is counted, so DllCanUnloadNow answers S_FALSE while one exists.
CSmsRuleClient::CSmsRuleClient() { server_state::ObjectMade(); }
CSmsRuleClient::~CSmsRuleClient() { server_state::ObjectGone(); }

HRESULT CSmsRuleClient::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMailRuleClient) {
        *object = static_cast<IMailRuleClient*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSmsRuleClient::AddRef() { return ++refs_; }

ULONG CSmsRuleClient::Release() {
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
}

// Write access is requested because ProcessMessage may delete the message.
HRESULT CSmsRuleClient::Initialize(IMsgStore*, MRCACCESS* desired) {
    if (desired == nullptr) return E_POINTER;
    *desired = MRC_ACCESS_WRITE;
    return S_OK;
}

HRESULT CSmsRuleClient::ProcessMessage(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                                       LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled) {
    if (handled == nullptr || eventType == nullptr || store == nullptr) return E_POINTER;
    // Every way out below that deletes nothing leaves the message to the inbox.
    *handled = MRC_NOT_HANDLED;

    CReleased message;
    ULONG type = 0;
    HRESULT hr = store->OpenEntry(cbMsg, lpMsg, &IID_IMessage, 0, &type, &message.object);
    if (FAILED(hr) || message.object == nullptr) {
        OutputDebugStringA("Unable to get the message!\r\n");
        // A call that succeeds without giving an object becomes E_FAIL, so no null pointer gets
        // past this point.
        return FAILED(hr) ? hr : E_FAIL;
    }
    auto* opened = static_cast<IMessage*>(message.object);

    CFreed subject, sender;
    // The subject is what gets judged as the message text: CheckSms receives it as its text
    // argument.
    hr = HrGetOneProp(opened, PR_SUBJECT_W, &subject.value);
    if (FAILED(hr)) {
        OutputDebugStringA("Unable to get the message body!\r\n");
        return hr;
    }
    hr = HrGetOneProp(opened, PR_SENDER_EMAIL_ADDRESS_W, &sender.value);
    if (FAILED(hr)) {
        OutputDebugStringA("Couldn't get the sender's address!\r\n");
        return hr;
    }

    if (filter_.CheckSms(sender.value->Value.lpszW, subject.value->Value.lpszW)) return S_OK;
    return DeleteSms(store, cbMsg, lpMsg, cbDestFolder, lpDestFolder, eventType, handled);
}

HRESULT CSmsRuleClient::DeleteSms(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                                  LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled) {
    CReleased folder;
    ULONG type = 0;
    HRESULT hr = store->OpenEntry(cbDestFolder, lpDestFolder, &IID_IMAPIFolder, MAPI_MODIFY, &type, &folder.object);
    if (FAILED(hr) || folder.object == nullptr) {
        OutputDebugStringA("Couldn't get the folder!\r\n");
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The list holds one entry that points at the caller's lpMsg bytes without copying them, so it
    // is good just for this call.
    SBinary entry{cbMsg, reinterpret_cast<LPBYTE>(lpMsg)};
    ENTRYLIST list{1, &entry};
    // The out parameters are written only after this succeeds, so the inbox is not told of a
    // deletion that failed.
    hr = static_cast<IMAPIFolder*>(folder.object)->DeleteMessages(&list, 0, nullptr, 0);
    if (FAILED(hr)) {
        OutputDebugStringA("Couldn't delete messages!\r\n");
        return hr;
    }
    *eventType = fnevObjectDeleted;
    *handled = MRC_HANDLED_DONTCONTINUE;
    return hr;
}
