// The device tool's view of the notification tray.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// `tray`: one line per icon: "ID  WINDOW  UID  MESSAGE  PID  TIP".
// `tray tap ID`: posts the icon's callback message with WM_LBUTTONDOWN to its window.
int Tray(const Invocation& call);

}  // namespace zep::devicetool
