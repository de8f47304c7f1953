/*
 * Makes rule client objects for COM. Two counts follow the factory's life: refs_ decides when it
 * deletes itself, and the server's object count, changed in the constructor and destructor, keeps
 * the library from being unloaded while it lives.
 */
#include "c_factory.h"

#include <cstdio>
#include <new>

#include "c_sms_rule_client.h"
#include "server_state.h"
#include "zep/debug.h"

namespace {

void TraceCount(ULONG count) {
    char line[64];
    std::snprintf(line, sizeof(line), "Factory Reference is now %d\r\n", static_cast<int>(count));
    OutputDebugStringA(line);
}

}  // namespace

CFactory::CFactory() { server_state::ObjectMade(); }
CFactory::~CFactory() { server_state::ObjectGone(); }

HRESULT CFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CFactory::AddRef() {
    const ULONG count = ++refs_;
    TraceCount(count);
    return count;
}

ULONG CFactory::Release() {
    const ULONG count = --refs_;
    TraceCount(count);
    if (count == 0) {
        OutputDebugStringA("CFactory Deleted!\r\n");
        delete this;
    }
    return count;
}

HRESULT CFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* client = new (std::nothrow) CSmsRuleClient();
    if (client == nullptr) return E_OUTOFMEMORY;
    // The client is born with one reference. QueryInterface adds the caller's and Release drops
    // the first, so a failed query deletes the client here and a successful one leaves the caller
    // as sole owner.
    const HRESULT hr = client->QueryInterface(iid, object);
    client->Release();
    return hr;
}

HRESULT CFactory::LockServer(BOOL lock) {
    server_state::LockServer(lock != FALSE);
    return S_OK;
}
