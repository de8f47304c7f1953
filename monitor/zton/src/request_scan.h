// A scan request of the monitor to the resident service, and the wait for its result.
#pragma once

#include "zep/wintypes.h"

namespace zton {

inline constexpr int kMonitorId = 1;

// The ZEP error of the scan with *result its ZEP_S_R_ code; 2 with result 7 (interrupted) when
// the monitor is disabled, the request could not be queued within 5000 ms or the path does not
// fit a request. result may be null: the request is sent and not waited for.
int RequestScan(LPCWSTR path, int* result);

}  // namespace zton
