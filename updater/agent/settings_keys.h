// The twelve settings keys that the server reads and replaces, with their wire types, their
// place in AgentSettings and their PolicyMask bits.
#pragma once

#include <cstdint>

#include "param_list.h"
#include "zep/agent/agent_api.h"

namespace zep::agent {

// The parameter list of CMD_GET_SETTINGS: every key in order with the value of its field.
zep::libnet::RefPtr<AgentParamList> settingsToParams(const AgentSettings& settings);
// Stores the values of the keys that list names with their own type (CMD_SET_SETTINGS and
// CMD_SET_POLICY) and returns the mask of the keys it names.
DWORD applySettingsParams(const AgentParamList& list, AgentSettings& settings);

}  // namespace zep::agent
