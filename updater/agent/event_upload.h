// The upload of the subscribed events that the host's event source holds: items of a fixed
// table by event type, sent in PutEvents batches of at most ten.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/agent/agent_api.h"

namespace zep::agent {

struct AgentEventType {
    std::string_view name;  // empty: the type is never uploaded
    int32_t severity;
    int32_t locid;
};

// The row of an event type (an empty name for types without one).
const AgentEventType& agentEventType(DWORD type);
inline constexpr DWORD kNamedEventTypes = 18;  // types 0 to 17 may have a row

inline constexpr DWORD kEventBatchSize = 10;
inline constexpr DWORD kEventBatchPauseMs = 1000;

// True when every batch was accepted (also when there was nothing to send).
bool uploadEvents(IAgentEventSource* source, const std::string& sessionId, const SubscriptionFlags& subscriptions,
                  const std::string& deviceName);

}  // namespace zep::agent
