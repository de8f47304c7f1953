/*
 * Prints the recorded effects one per line, or "no effects" when there are none, so that an empty
 * record still gives an answer; both cases succeed.
 */
#include "effects_commands.h"

#include <cstdio>

#include "zep/effects.h"

namespace zep::devicetool {

int Effects(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    if (!call.args.empty()) return Fail("usage: effects");
    auto lines = RecordedEffects();
    if (lines.empty()) return Done("no effects");
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace zep::devicetool
