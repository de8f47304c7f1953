// The routing of the SDK front's reports: on-demand scan events to the task that asked, the SMS
// rule client's questions to the SMS routing, the file monitor's events to OnRtpEvent.
#pragma once

#include <cstdint>

#include "zep/windows.h"

namespace zep::service {

class CProtectionService;

inline constexpr int EVENT_DETECT = 4;
inline constexpr int EVENT_REQUEST = 16;
inline constexpr int EVENT_ASK_ACTION = 64;
inline constexpr int EVENT_OBJECT_START = 512;
inline constexpr int EVENT_SCAN_FINISHED = 513;
inline constexpr int EVENT_OBJECT_DELETED = 514;
inline constexpr int EVENT_OBJECT_QUARANTINED = 515;
inline constexpr int EVENT_SMS_CHECK = 516;
inline constexpr int EVENT_OBJECT_CURED = 517;
inline constexpr int kMonitorSms = 5;

int OnSdkEvent(int event, int parameter, const WCHAR* name, const void* extra, int id, int monitorID,
               std::intptr_t context);
int OnRtpEvent(CProtectionService* service, int event, int parameter, const WCHAR* name, const void* extra);

}  // namespace zep::service
