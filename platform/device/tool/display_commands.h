// The device tool's view of the device's screen.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// `display`: the device's profile and every profile it could have.
// `display PROFILE`: gives the device that profile (programs started afterwards see it).
int Display(const Invocation& call);

}  // namespace zep::devicetool
