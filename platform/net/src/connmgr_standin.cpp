// Connection Manager stand-in: the host's network is always up, so a link is a token handle.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "zep/connmgr.h"
#include "zep/handle.h"
#include "zep/winerror.h"

namespace zep {

const GUID IID_DestNetInternet = {0x436ef144, 0xb4fb, 0x4863,
                                  {0xa0, 0x41, 0x8f, 0x90, 0x5a, 0x62, 0xc5, 0x72}};

namespace {

// Shared by the test hooks and by the establish and release calls, which touch the fields only
// while holding mutex. resultLoaded tells that result is settled, by the environment or by a test,
// so the environment is read at most once.
struct CConnMgrState {
    std::mutex mutex;
    bool resultLoaded = false;
    HRESULT result = S_OK;
    ConnMgrRecord record{};
};

CConnMgrState& State() {
    static CConnMgrState* state = new CConnMgrState;  // lives until exit
    return *state;
}

// The caller must hold state.mutex. The variable is parsed as hexadecimal: 80004004 becomes
// E_ABORT, and text without hexadecimal digits gives 0, which is S_OK.
HRESULT ConfiguredResult(CConnMgrState& state) {
    if (!state.resultLoaded) {
        state.resultLoaded = true;
        if (const char* text = std::getenv("ZEP_CONNMGR_RESULT"))
            state.result = static_cast<HRESULT>(std::strtoul(text, nullptr, 16));
    }
    return state.result;
}

class CConnMgrLink : public CKernelObject {
public:
    HandleKind Kind() const override { return HandleKind::Other; }
};

// Handles of established links, so that a release checks what it is given.
std::shared_ptr<CConnMgrLink> LookupLink(HANDLE handle) {
    // The kind Other says too little about an object, so the dynamic cast decides; a handle that
    // belongs to something else gives null.
    auto object = LookupHandle(handle);
    return std::dynamic_pointer_cast<CConnMgrLink>(object);
}

}  // namespace

void SetConnMgrResultForTest(HRESULT result) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Marks the result as settled, so that a later ConfiguredResult does not replace it with the
    // environment's value.
    state.resultLoaded = true;
    state.result = result;
}

ConnMgrRecord GetConnMgrRecordForTest() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.record;
}

}  // namespace zep

extern "C" HRESULT ConnMgrMapURL(LPCWSTR url, GUID* guid, DWORD* index) {
    if (!url || !guid) return E_INVALIDARG;
    *guid = zep::IID_DestNetInternet;
    if (index) *index = 0;
    return S_OK;
}

extern "C" HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* info, HANDLE* connection,
                                                  DWORD timeoutMs, DWORD* status) {
    if (!info || !connection || !status || info->cbSize != sizeof(CONNMGR_CONNECTIONINFO))
        return E_INVALIDARG;
    *connection = nullptr;
    auto& state = zep::State();
    HRESULT result;
    {
        // Every call with valid arguments is recorded before its result is known, so failed links
        // count in establishCalls too, while openConnections rises only on success.
        std::lock_guard lock(state.mutex);
        state.record.lastInfo = *info;
        state.record.lastTimeoutMs = timeoutMs;
        ++state.record.establishCalls;
        result = zep::ConfiguredResult(state);
    }
    if (FAILED(result)) {
        *status = result == E_ABORT ? CONNMGR_STATUS_CONNECTIONCANCELED
                                    : CONNMGR_STATUS_DISCONNECTED;
        return result;
    }
    *connection = zep::InsertHandle(std::make_shared<zep::CConnMgrLink>());
    *status = CONNMGR_STATUS_CONNECTED;
    std::lock_guard lock(state.mutex);
    ++state.record.openConnections;
    return S_OK;
}

extern "C" HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache) {
    // Checking first keeps openConnections right: a foreign handle gives E_HANDLE and is neither
    // closed nor counted.
    if (!zep::LookupLink(connection)) return E_HANDLE;
    zep::RemoveHandle(connection);
    auto& state = zep::State();
    std::lock_guard lock(state.mutex);
    --state.record.openConnections;
    return S_OK;
}
