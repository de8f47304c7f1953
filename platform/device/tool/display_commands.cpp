/*
 * Lists the known screen profiles with a star at the device's present one or, when given a name,
 * records that profile for the device.
 */
#include "display_commands.h"

#include <cstdio>

#include "zep/display.h"

namespace zep::devicetool {

int Display(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    if (call.args.size() > 1) return Fail("usage: display [PROFILE]");
    if (call.args.size() == 1) {
        if (!WriteDisplayProfile(call.deviceFolder, call.args[0]))
            return Fail("display: no profile '" + call.args[0] + "' (./zep device display lists them)");
        return Done("display " + call.args[0]);
    }
    // The star is found by comparing addresses, so this must stay a reference to an element of
    // DisplayProfiles(); a copy with equal contents would match none.
    const DisplayProfile& current = CurrentDisplayProfile();
    for (const DisplayProfile& p : DisplayProfiles())
        std::printf("%c %-20s %4d x %-4d %3d dpi  %s\n", &p == &current ? '*' : ' ', p.name, p.width, p.height,
                    p.dpi, p.platform == PlatformType::SmartPhone ? "SmartPhone" : "PocketPC");
    return 0;
}

}  // namespace zep::devicetool
