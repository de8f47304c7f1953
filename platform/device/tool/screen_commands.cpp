/*
 * Gives the command line one-shot access to the device's display and input: save the screen as a
 * PNG, press a named key, tap a point. Each command checks the device first, then its arguments,
 * then acts once and reports through Done or Fail.
 */
#include "screen_commands.h"

#include <cstdlib>

#include "zep/display.h"
#include "zep/input.h"
#include "zep/paint.h"
#include "zep/png_file.h"

namespace zep::devicetool {
namespace {

// Accepts a whole decimal number from 0 up to but not including limit, and leaves *out alone
// otherwise. With a limit of 240, 239 passes, while 240, -1 and 12x fail.
bool Coordinate(const std::string& word, int limit, int* out) {
    char* end = nullptr;
    long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || value < 0 || value >= limit) return false;
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

int Screenshot(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    if (call.args.size() != 1) return Fail("usage: screenshot FILE.png");
    ImagePixels screen;
    if (!CaptureScreen(&screen)) return Fail("screenshot: the screen cannot be read");
    if (!WritePngFile(call.args[0], screen)) return Fail("screenshot: cannot write " + call.args[0]);
    return Done("screenshot " + call.args[0] + " (" + std::to_string(screen.width) + " x " +
                std::to_string(screen.height) + ")");
}

int Key(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    if (call.args.size() != 1) return Fail("usage: key NAME");
    auto vk = KeyOfName(call.args[0]);
    if (!vk) return Fail("key: no key '" + call.args[0] + "'");
    if (!PressKey(*vk)) return Fail("key: no window takes the key");
    return Done("key " + call.args[0]);
}

// The limits come from the current display profile, so the point is in device pixels and the usage
// text names the range that applies.
int Tap(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    const DisplayProfile& profile = CurrentDisplayProfile();
    int x = 0, y = 0;
    if (call.args.size() != 2 || !Coordinate(call.args[0], profile.width, &x) ||
        !Coordinate(call.args[1], profile.height, &y))
        return Fail("usage: tap X Y (within " + std::to_string(profile.width) + " x " +
                    std::to_string(profile.height) + ")");
    if (!TapScreen(x, y)) return Fail("tap: no window there");
    return Done("tap " + call.args[0] + " " + call.args[1]);
}

}  // namespace zep::devicetool
