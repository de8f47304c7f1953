/*
 * Prints the device's debug output line by line until SIGINT or SIGTERM arrives, or after a single
 * pass with --once. The signal handler only sets an atomic flag; the polling loop tests it after
 * each pass, so the listener is destroyed by an ordinary return.
 */
#include "debug_commands.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "zep/debug.h"

namespace zep::devicetool {

namespace {

std::atomic<bool> g_stop{false};

void StopFollowing(int) { g_stop.store(true); }

}  // namespace

int FollowDebugLog(const Invocation& call) {
    bool once = false;
    for (const auto& arg : call.args) {
        if (arg == "--once") once = true;
        else return Fail("log takes only --once");
    }
    if (!DeviceExists(call.deviceFolder)) return Fail("no device in " + call.deviceFolder + " (try ./zep device create)");
    CDebugListener listener;
    if (!listener.Attached()) return Fail("cannot follow the debug output (eight listeners already?)");
    struct sigaction action{};
    action.sa_handler = StopFollowing;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::fprintf(stderr, "zep device: following the debug output of %s (Ctrl-C ends)\n", call.deviceFolder.c_str());
    std::uint64_t lostShown = 0;
    do {
        for (const auto& line : listener.Take()) std::printf("%s\n", line.c_str());
        // Lost() is a running total, so only its growth since the last report is printed: with 100
        // shown and 160 now, the line says 60.
        if (listener.Lost() != lostShown) {
            std::printf("[%llu bytes of debug output lost]\n",
                        static_cast<unsigned long long>(listener.Lost() - lostShown));
            lostShown = listener.Lost();
        }
        // Stdout is fully buffered on a pipe; without this a reader there would wait for lines.
        std::fflush(stdout);
        if (!once) ::usleep(50 * 1000);
    } while (!once && !g_stop.load());
    return 0;
}

}  // namespace zep::devicetool
