// SECTION_FIREWALL: the firewall level.
#pragma once

#include "zep/store/settings_ids.h"

// FirewallSettings::level.
inline constexpr WORD FIREWALL_LEVEL_OPEN = 0;
inline constexpr WORD FIREWALL_LEVEL_BLOCK_INBOUND = 1;
inline constexpr WORD FIREWALL_LEVEL_BLOCK_INBOUND_PING = 2;
inline constexpr WORD FIREWALL_LEVEL_BLOCK_ALL = 3;

struct FirewallSettings {
    // While bit 0 of this word is set, a write through CSettingsStore::Set leaves level as it was.
    WORD levelLock;
    WORD level;
};
static_assert(sizeof(FirewallSettings) == 4);
