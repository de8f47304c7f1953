// One session with the administration server: the blocks the host gave, the state the session
// thread publishes, and the transport through which its requests go. Counted; the host's
// reference and the session thread's are released on their own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "soap_messages.h"
#include "zep/agent/agent_api.h"
#include "zep/handle.h"
#include "zep/libnet/connection.h"
#include "zep/libnet/ref_ptr.h"

namespace zep::agent {

// An answer longer than this fails its exchange instead of growing without bound.
inline constexpr std::size_t kAnswerLimit = 4u << 20;
inline constexpr int kReceivePiece = 1024;

class AgentSession : public ISoapTransport {
public:
    static zep::libnet::RefPtr<AgentSession> Create();

    ULONG AddRef() override;
    ULONG Release() override;
    // Opens the HTTP connection on the first request and posts envelope to the server's root.
    int Post(const std::string& envelope, std::string& response) override;

    // Set before the thread starts, read by it.
    std::u16string url, deviceId, password;
    BYTE reserved[192] = {};
    DeviceInfoBlock device = {};
    ProductInfoBlock product = {};
    AppStateBlock state = {};
    DWORD reservedWord = 0;

    // Written by the session thread; the host copies them once the status is final.
    SubscriptionFlags subscriptions = {};
    AgentSettings settings = {};
    DWORD policyMask = 0;

    zep::libnet::RefPtr<IAgentEventSource> eventSource;
    zep::libnet::RefPtr<zep::libnet::IConnection> connection;
    zep::UniqueHandle thread;
    std::atomic<bool> run{false};
    std::atomic<int> status{AGENT_CREATED};

private:
    AgentSession() = default;
    virtual ~AgentSession() = default;

    std::atomic<long> count_{1};
    char receive_[kReceivePiece + 1] = {};
};

// The thread procedure of a session; the parameter carries the thread's own reference.
DWORD sessionThread(LPVOID parameter);

}  // namespace zep::agent
