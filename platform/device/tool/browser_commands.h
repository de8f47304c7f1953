// The device tool's view of the device's browser: the pages the device's programs opened.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// `browser`: one line per page opened, oldest first ("TICK TARGET"; a bare tick: the start page).
int Browser(const Invocation& call);

}  // namespace zep::devicetool
