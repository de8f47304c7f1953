// The SDL2 presenter: a window on the host showing the device's screen.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// `screen [--scale N] [--frames N --save FILE.png]`: shows the device's screen at an integer
// scale (default 2) until the window is closed, with the keyboard as the device's keys (F1/F2
// the soft keys, arrows, Enter the action key, Backspace and Escape back, Home talk, End end,
// digits, * and #) and the mouse as the stylus, and plays the wave sounds of the device's
// programs through the host's audio. It only reads the screen and sends input, so it
// can close and open again while the device runs. With --save it writes what it showed after
// that many frames, at the device's size, and ends.
int Screen(const Invocation& call);

}  // namespace zep::devicetool
