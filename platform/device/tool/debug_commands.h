// The device tool's `log`: follows the debug output of every process of the device.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

int FollowDebugLog(const Invocation& call);

}  // namespace zep::devicetool
