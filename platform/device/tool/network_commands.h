// `network [up [PEER-NAMESPACE] | down]`: the device's own network namespace.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

int NetworkCommand(const Invocation& call);

}  // namespace zep::devicetool
