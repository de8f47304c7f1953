// The service's check of a request that reaches ScanInput_SM from another process: only the
// file monitor sends such requests, so one is accepted only in the monitor's form (object type 0,
// monitor id 1, a terminated name), and its flags, action and time limit are those of the
// settings the service gave the monitor, whatever the record says.
#pragma once

#include <algorithm>

#include "zep/engine/scan_object.h"
#include "zton/zton.h"

namespace zton {

inline bool AcceptMonitorRequest(CScanObject& request, const MonitorSettings& sent) {
    if (request.object_type != 0 || request.monitorID != 1) return false;
    if (std::find(std::begin(request.name), std::end(request.name), u'\0') == std::end(request.name)) return false;
    request.flags = sent.flags;
    request.action = static_cast<std::int32_t>(sent.action);
    request.timeout = static_cast<std::int32_t>(sent.timeout);
    return true;
}

}  // namespace zton
