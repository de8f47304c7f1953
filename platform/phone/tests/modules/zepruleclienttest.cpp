// Mail rule clients for the SMS inbox tests: they record each call in "\rules.log" (one line:
// the class's letter, the call, the sender's address and the text) and keep, delete, crash on or
// hang on a message by the start of its text.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "../rule_client_test_server.h"
#include "zep/com_object.h"
#include "zep/mapi.h"
#include "zep/objbase.h"
#include "zep/device.h"
#include "zep/sync.h"
#include "zep/text.h"

// A host asks DllGetClassObject for a class id; the table there turns the id into a letter, a
// CFactory carries the letter into each CTestRuleClient it creates, and the letter alone decides
// how that client behaves. Initialize comes first and grants write access, then ProcessMessage
// reads subject and sender, writes the log line and only then acts. The log file in the device's
// root is the state the clients share, and a test reads from it what happened even when the
// hosting process has died.
#define ZEP_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Opens, appends and closes for each line, so the text has left the stdio buffer before the caller
// aborts or sleeps forever. If the file can't be opened the line is dropped.
void Record(char who, const std::string& line) {
    std::string path = zep::DeviceRoot() + "/rules.log";
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%c %s\n", who, line.c_str());
        std::fclose(f);
    }
}

class CTestRuleClient final : public zep::CComObject<IMailRuleClient> {
public:
    explicit CTestRuleClient(char who) : who_(who) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return Query(iid, object, {&IID_IMailRuleClient}); }
    HRESULT Initialize(IMsgStore*, MRCACCESS* desired) override {
        Record(who_, "Initialize");
        // The line is already in the log here, so a test can tell a client that hangs from one
        // that was never called.
        if (who_ == 'I')
            for (;;) Sleep(1000);
        *desired = MRC_ACCESS_WRITE;
        return S_OK;
    }
    HRESULT ProcessMessage(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder, LPENTRYID lpDestFolder,
                           ULONG* eventType, MRCHANDLED* handled) override {
        *handled = MRC_NOT_HANDLED;
        IUnknown* opened = nullptr;
        ULONG type = 0;
        // Entry ids name the message inside this store; the interface returned is owned here and
        // released once both properties are read.
        HRESULT hr = store->OpenEntry(cbMsg, lpMsg, &IID_IMessage, 0, &type, &opened);
        if (FAILED(hr)) return hr;
        LPSPropValue subject = nullptr, sender = nullptr;
        hr = HrGetOneProp(static_cast<IMessage*>(opened), PR_SUBJECT_W, &subject);
        if (SUCCEEDED(hr)) hr = HrGetOneProp(static_cast<IMessage*>(opened), PR_SENDER_EMAIL_ADDRESS_W, &sender);
        // The property values are allocations of their own, so the message can go before either
        // result is checked.
        opened->Release();
        if (FAILED(hr)) {
            MAPIFreeBuffer(subject);
            return hr;
        }
        // Copies the text out, because both buffers are freed before it is compared below. A "spam
        // offer" from "+1" handled by letter D is logged as "D ProcessMessage|+1|spam offer".
        std::string text = zep::WideToUtf8(subject->Value.lpszW);
        Record(who_, "ProcessMessage|" + zep::WideToUtf8(sender->Value.lpszW) + "|" + text);
        MAPIFreeBuffer(subject);
        MAPIFreeBuffer(sender);
        if (who_ == 'C' && text.starts_with("crash")) std::abort();
        if (who_ == 'H' && text.starts_with("hang"))
            for (;;) Sleep(1000);
        // Leaving here keeps the message: handled was set to MRC_NOT_HANDLED at the start.
        if (who_ != 'D' || !text.starts_with("spam")) return S_OK;
        IUnknown* folder = nullptr;
        // MAPI_MODIFY asks for a folder that can be changed, which DeleteMessages needs.
        hr = store->OpenEntry(cbDestFolder, lpDestFolder, &IID_IMAPIFolder, MAPI_MODIFY, &type, &folder);
        if (FAILED(hr)) return hr;
        // Points at the caller's entry id without copying it, so the list is valid only during
        // this call.
        SBinary entry{cbMsg, reinterpret_cast<LPBYTE>(lpMsg)};
        ENTRYLIST list{1, &entry};
        hr = static_cast<IMAPIFolder*>(folder)->DeleteMessages(&list, 0, nullptr, 0);
        folder->Release();
        // A failed delete returns before handled is changed, so the message is never reported as
        // dealt with while it still exists.
        if (FAILED(hr)) return hr;
        *eventType = fnevObjectDeleted;
        *handled = MRC_HANDLED_DONTCONTINUE;
        return S_OK;
    }

private:
    char who_;
};

class CFactory final : public zep::CComObject<IClassFactory> {
public:
    explicit CFactory(char who) : who_(who) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return Query(iid, object, {&IID_IClassFactory}); }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* created = new (std::nothrow) CTestRuleClient(who_);
        if (!created) return E_OUTOFMEMORY;
        // QueryInterface takes the caller's reference and Release drops the creator's, so an
        // unsupported iid also destroys the new object.
        HRESULT hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    }
    // Keeps no lock count; DllCanUnloadNow refuses unloading whatever the factories are asked.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    char who_;
};

}  // namespace

ZEP_TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    // A new test class needs an id in the shared header and a row here with its own letter; an id
    // without a row ends in CLASS_E_CLASSNOTAVAILABLE.
    struct Class {
        const CLSID* clsid;
        char who;
    } const classes[] = {{&CLSID_TestRuleRecorder, 'R'},
                         {&CLSID_TestRuleDeleter, 'D'},
                         {&CLSID_TestRuleCrasher, 'C'},
                         {&CLSID_TestRuleHanger, 'H'},
                         {&CLSID_TestRuleInitHanger, 'I'}};
    for (const auto& c : classes) {
        if (clsid != *c.clsid) continue;
        auto* factory = new (std::nothrow) CFactory(c.who);
        if (!factory) return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE keeps the module loaded, so no count of live objects is needed.
ZEP_TEST_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
