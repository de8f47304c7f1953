#include "browser_commands.h"

#include <cstdio>
#include <string_view>

#include "zep/effects.h"

namespace zep::devicetool {

int Browser(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    if (!call.args.empty()) return Fail("usage: browser");
    // Records are "TICK browser open[ TARGET]" among the device's other effects.
    constexpr std::string_view kRecord = " browser open";
    int shown = 0;
    for (const std::string& line : RecordedEffects()) {
        std::size_t at = line.find(kRecord);
        if (at == std::string::npos || line.find(' ') != at) continue;
        std::string rest = line.substr(at + kRecord.size());
        if (!rest.empty() && rest[0] != ' ') continue;
        std::printf("%s%s\n", line.substr(0, at).c_str(), rest.c_str());
        ++shown;
    }
    if (shown == 0) return Done("nothing opened");
    return 0;
}

}  // namespace zep::devicetool
