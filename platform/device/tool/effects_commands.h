// The device tool's view of the sounds and vibrations the device's programs made.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// `effects`: one line per sound or vibration, oldest first ("TICK sound ...", "TICK vibrate ...").
int Effects(const Invocation& call);

}  // namespace zep::devicetool
