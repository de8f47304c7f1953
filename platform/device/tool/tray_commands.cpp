/*
 * Lists the device's tray icons or taps one of them. Without arguments Tray prints the table,
 * whose ID column supplies the number that the tap form expects; other arguments give the usage
 * text.
 */
#include "tray_commands.h"

#include <cstdio>
#include <cstdlib>

#include "zep/text.h"
#include "zep/tray.h"

namespace zep::devicetool {

namespace {

int List() {
    auto icons = ListTrayIcons();
    if (icons.empty()) return Done("no icons");
    std::printf("%-4s %-18s %-6s %-8s %-8s %s\n", "ID", "WINDOW", "UID", "MESSAGE", "PID", "TIP");
    for (const TrayIcon& icon : icons)
        std::printf("%-4u %-18p %-6u %-8u %-8u %s\n", icon.id, static_cast<void*>(icon.hwnd), icon.iconId,
                    icon.callbackMessage, icon.processId, WideToUtf8(icon.tip).c_str());
    return 0;
}

// Takes a whole decimal number from 1 to 4294967295. The upper bound matters where unsigned long
// has 64 bits: the cast to DWORD would otherwise turn 4294967297 into icon 1.
int Tap(const std::string& word) {
    char* end = nullptr;
    unsigned long id = std::strtoul(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || id == 0 || id > 0xFFFFFFFFul) return Fail("tray tap: bad icon id '" + word + "'");
    if (!TapTrayIcon(static_cast<DWORD>(id))) return Fail("tray tap: no icon " + word + " with a window");
    return Done("tapped icon " + word);
}

}  // namespace

int Tray(const Invocation& call) {
    if (!DeviceExists(call.deviceFolder)) return Fail("no device at " + call.deviceFolder);
    if (call.args.empty()) return List();
    if (call.args[0] == "tap" && call.args.size() == 2) return Tap(call.args[1]);
    return Fail("usage: tray [tap ID]");
}

}  // namespace zep::devicetool
