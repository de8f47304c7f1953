// The agent's four exports. Nothing thrown inside may reach the host: a session that cannot
// be made is NULL.
#include <cstring>
#include <exception>

#include "agent_session.h"
#include "zep/agent/agent_api.h"
#include "zep/objbase.h"
#include "zep/sync.h"

using zep::agent::AgentSession;
using zep::agent::AgentSettings;
using zep::agent::ConnectionParams;
using zep::agent::SubscriptionFlags;

namespace {

// Fills every input field before a thread exists, so the session thread can read them without a
// lock. An empty result means only that the event-source token was unknown; a failed allocation is
// thrown and ends in startConnection's handler.
zep::libnet::RefPtr<AgentSession> MakeSession(LPCWSTR serverUrl, LPCWSTR deviceId, LPCWSTR password,
                                              const ConnectionParams& params) {
    auto session = AgentSession::Create();
    // With the flag set the zero-initialized flags stay, and zero means that no event type is
    // uploaded.
    if (!(params.flags & zep::agent::CONNECT_NO_SUBSCRIPTIONS)) session->subscriptions = params.subscriptions;
    session->url = serverUrl;
    session->deviceId = deviceId;
    session->password = password;
    std::memcpy(session->reserved, params.reserved, sizeof params.reserved);
    session->product = params.product;
    session->state = params.state;
    session->device = params.device;
    if (!(params.flags & zep::agent::CONNECT_NO_POLICY)) session->policyMask = params.policyMask;
    if (!(params.flags & zep::agent::CONNECT_NO_EVENT_SOURCE) && params.eventSource != 0) {
        // The field carries a token of the process's table: an unknown one is refused, never
        // taken for an object.
        void* source = zep::LookupObjectToken(zep::TokenKind::AgentEventSource, params.eventSource);
        // Leaving here drops the only reference, so the half-filled session is freed.
        if (!source) return {};
        // A cast from void* adjusts no address, so the table must hold the pointer as an
        // IAgentEventSource*, not as a pointer to the implementing class.
        session->eventSource = static_cast<zep::agent::IAgentEventSource*>(source);
    }
    session->settings = params.settings;
    session->reservedWord = params.reservedWord;
    return session;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AgentSession* startConnection(LPCWSTR serverUrl, LPCWSTR deviceId,
                                                                                 LPCWSTR password,
                                                                                 const ConnectionParams* params) {
    if (!serverUrl || !deviceId || !password || !params) return nullptr;
    try {
        auto session = MakeSession(serverUrl, deviceId, password, *params);
        if (!session) return nullptr;
        // Status and run flag are set before CreateThread: set later, they could overwrite a
        // status the thread has already published, or let it start with run still false.
        session->status = zep::agent::AGENT_CREATED;
        session->run = true;
        // Taken before the start because the thread may finish and release its reference before
        // CreateThread returns. If no thread starts, nobody else would drop it, so the failure
        // branch does.
        session->AddRef();  // the thread's reference
        HANDLE thread = CreateThread(nullptr, 0, zep::agent::sessionThread, session.get(), 0, nullptr);
        if (!thread) {
            session->Release();
            return nullptr;
        }
        session->thread.reset(thread);
        // The count was 1 from creation and 2 with the thread's reference; detach passes the first
        // one to the caller without releasing it.
        return session.detach();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Without wait the thread may still be running afterwards, and its own reference keeps the session
// alive. The caller must not use the pointer again in either case.
extern "C" __attribute__((visibility("default"))) int stopConnection(AgentSession* session, BOOL wait) {
    if (!session) return 0;
    session->run = false;
    // The wait comes before Release, because the handle belongs to the session and could be closed
    // with it.
    if (wait) WaitForSingleObject(session->thread.get(), INFINITE);
    session->Release();
    return 1;
}

extern "C" __attribute__((visibility("default"))) int getConnectionStatus(AgentSession* session) {
    return session ? session->status.load() : -1;
}

extern "C" __attribute__((visibility("default"))) int getConnectionResult(AgentSession* session,
                                                                           AgentSettings* settings, DWORD* policyMask,
                                                                           SubscriptionFlags* subscriptions) {
    // The status is not checked here: the fields are plain and unlocked, so the caller has to see
    // a final status first.
    if (!session || !settings) return 0;
    *settings = session->settings;
    if (policyMask) *policyMask = session->policyMask;
    if (subscriptions) *subscriptions = session->subscriptions;
    return 1;
}
