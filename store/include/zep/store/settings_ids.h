// Section ids of the settings store, the policy-lock bit of the lock-flag words, and the action
// codes on a detection that the settings hold.
#pragma once

#include "zep/wintypes.h"

enum SettingsSectionId : DWORD {
    SECTION_SCAN = 0,
    SECTION_PROTECTION = 1,
    SECTION_UPDATE_SOURCE = 3,
    SECTION_SCHEDULE = 4,
    SECTION_PATHS = 5,
    SECTION_STATUS = 7,
    SECTION_ANTITHEFT = 9,
    SECTION_FIREWALL = 10,
};

// Bit 0 of every lock-flag word: the field keeps its value when a section is written with
// CSettingsStore::Set.
inline constexpr DWORD POLICY_LOCKED = 0x1;

// ScanAction: the low 8 bits of an action value.
enum ScanAction : DWORD {
    SCAN_ACTION_REPORT = 0,
    SCAN_ACTION_DELETE = 3,
    SCAN_ACTION_QUARANTINE = 4,
    SCAN_ACTION_DISINFECT = 5,              // what cannot be disinfected is only reported
    SCAN_ACTION_DISINFECT_OR_DELETE = 6,
    SCAN_ACTION_DISINFECT_OR_QUARANTINE = 7,
};
inline constexpr DWORD SCAN_ACTION_MASK = 0xFF;
// Ask the user through the virus-found dialog; any bit of 0xFF00 counts as asking.
inline constexpr DWORD SCAN_ASK_USER = 0x100;
inline constexpr DWORD SCAN_ASK_MASK = 0xFF00;

inline constexpr bool IsPolicyLocked(DWORD lockWord) { return (lockWord & POLICY_LOCKED) != 0; }
inline constexpr DWORD ScanActionOf(DWORD value) { return value & SCAN_ACTION_MASK; }
inline constexpr bool ActionAsksUser(DWORD value) { return (value & SCAN_ASK_MASK) != 0; }
