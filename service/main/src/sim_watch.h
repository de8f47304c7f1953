// The SIM watch: the SIM the owner trusts, known by its subscriber identity (AntiTheftSettings
// simId), the check at start with its alarm SMS, and the identity read through telephony.
#pragma once

#include "zep/windows.h"

namespace zep::service {

class CProtectionService;

inline constexpr WCHAR kCellularLineName[] = u"Cellular Line";
inline constexpr DWORD kTelephonyApiVersion = 0x00020000;
inline constexpr DWORD kCellularExtVersion = 0x00010000;

// The check at start: an alarm and, when the owner chose it, a lock for another SIM.
void CheckSimCard(CProtectionService* service);
// Stores the identity of the SIM now in the device as the trusted one; nothing changes when no
// identity can be read.
void StoreCurrentSimId(CProtectionService* service);
// The subscriber number of the cellular line's general information, at most capacity - 1
// characters, terminated; false when none was read (no SIM, no line, no telephony).
bool GetSubscriberInfo(WCHAR* subscriber, DWORD capacity);

}  // namespace zep::service
