// The headless presenter: the device's screen as a file, and input from the command line.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// `screenshot FILE.png`: writes the device's screen as it is now.
int Screenshot(const Invocation& call);
// `key NAME`: presses a key (soft1, soft2, up, down, left, right, action, 0-9, star, pound,
// back, home, talk, end).
int Key(const Invocation& call);
// `tap X Y`: taps the screen at a point.
int Tap(const Invocation& call);

}  // namespace zep::devicetool
