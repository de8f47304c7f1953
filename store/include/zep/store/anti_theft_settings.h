// SECTION_ANTITHEFT: the owner's code digest, the trusted SIM, the alarm numbers and the
// anti-theft switches.
#pragma once

#include "zep/store/settings_ids.h"

inline constexpr DWORD ANTITHEFT_DIGEST_BYTES = 16;
inline constexpr DWORD ANTITHEFT_SIM_CHARS = 64;     // at most 63 characters
inline constexpr DWORD ANTITHEFT_NUMBER_CHARS = 32;  // at most 31 characters
inline constexpr DWORD ANTITHEFT_ALARM_NUMBERS = 2;

// AntiTheftSettings::options: what a wipe clears, and the lock on a SIM change.
inline constexpr WORD ANTITHEFT_WIPE_PIM = 0x1;  // contacts, calendar and tasks
inline constexpr WORD ANTITHEFT_WIPE_MESSAGES = 0x2;
inline constexpr WORD ANTITHEFT_WIPE_DOCUMENTS = 0x4;
inline constexpr WORD ANTITHEFT_LOCK_ON_SIM_CHANGE = 0x8;
inline constexpr WORD ANTITHEFT_WIPE_CONNECTIONS = 0x10;

// AntiTheftSettings::features.
inline constexpr WORD ANTITHEFT_SIM_WATCH = 0x1;
inline constexpr WORD ANTITHEFT_SMS_BLOCK = 0x2;
inline constexpr WORD ANTITHEFT_SMS_CLEAN = 0x4;
inline constexpr WORD ANTITHEFT_DEVICE_LOCKED = 0x80;  // resumed at start

struct AlarmNumber {
    WORD lock;
    WCHAR number[ANTITHEFT_NUMBER_CHARS];
};
static_assert(sizeof(AlarmNumber) == 66);

struct AntiTheftSettings {
    DWORD codeDigestLock;  // not stored in settings.dat
    BYTE codeDigest[ANTITHEFT_DIGEST_BYTES];  // all zero: no code set
    WORD simIdLock;
    WCHAR simId[ANTITHEFT_SIM_CHARS];
    AlarmNumber alarmNumbers[ANTITHEFT_ALARM_NUMBERS];
    WORD optionsLock;
    WORD options;
    WORD featuresLock;
    WORD features;
};
static_assert(sizeof(AntiTheftSettings) == 292);
