// The routing of the SDK front's reports: on-demand scan events to the task that asked, the SMS
// rule client's questions to the SMS routing, the file monitor's events to OnRtpEvent.
#pragma once

#include <cstdint>

#include "zep/engine/zep_codes.h"
#include "zep/windows.h"

namespace zep::service {

class CProtectionService;

inline constexpr int kMonitorSms = 5;

int OnSdkEvent(int event, int parameter, const WCHAR* name, const void* extra, int id, int monitorID,
               std::intptr_t context);
int OnRtpEvent(CProtectionService* service, int event, int parameter, const WCHAR* name, const void* extra);

}  // namespace zep::service
