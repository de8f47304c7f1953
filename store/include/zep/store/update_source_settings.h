// SECTION_UPDATE_SOURCE: where the bases update downloads from.
#pragma once

#include "zep/store/settings_ids.h"

inline constexpr DWORD UPDATE_SOURCE_CHARS = 1024;  // at most 1023 characters and a terminator

struct UpdateSourceSettings {
    WORD sourceLock;
    WCHAR source[UPDATE_SOURCE_CHARS];  // empty: use the update-server list
};
static_assert(sizeof(UpdateSourceSettings) == 2050);
