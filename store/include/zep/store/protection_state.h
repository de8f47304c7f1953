// SECTION_PROTECTION: real-time protection and anti-spam.
#pragma once

#include "zep/store/settings_ids.h"

// Low 16 bits of ProtectionState::antispamOptions.
inline constexpr DWORD ANTISPAM_ACCEPT_UNKNOWN = 0x1;  // senders in no list and not contacts
// High 16 bits: the flags handed to IAntispam::SetFlags (bit 0: SMS from contacts pass).

struct ProtectionState {
    DWORD realTimeActionLock;
    DWORD realTimeAction;  // ScanAction and SCAN_ASK_USER for detections of the file monitor
    DWORD antispamOptionsLock;
    DWORD antispamOptions;
    WORD antispamOnLock;
    WORD antispamOn;  // 1 on
    WORD realTimeOnLock;
    WORD realTimeOn;  // 1 on
};
static_assert(sizeof(ProtectionState) == 24);
