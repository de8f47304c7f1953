// Ending a device: every process of its table is asked to end, then killed after a grace period.
// Each is signalled through a pidfd opened while its start time still matched the table, so an
// id that passed to another host process is never signalled.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <map>

#include "process_state.h"
#include "zep/process.h"

namespace zep {
namespace {

// A pidfd reads ready once its process has ended (also while it waits to be reaped).
bool Running(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

}  // namespace

EndedProcesses EndDeviceProcesses(DWORD graceMs) {
    std::map<DWORD, int> targets;  // id -> pidfd
    for (const auto& process : ListDeviceProcesses()) {
        if (process.id == GetCurrentProcessId()) continue;
        int fd = detail::PidfdOpen(static_cast<pid_t>(process.id));
        if (fd < 0) continue;
        auto ticks = detail::ProcessStartTicks(static_cast<pid_t>(process.id));
        if (!ticks || *ticks != process.startTicks || !detail::PidfdSignal(fd, SIGTERM)) {
            ::close(fd);
            continue;
        }
        targets[process.id] = fd;
    }
    EndedProcesses result;
    result.ended = targets.size();
    auto stillThere = [&targets] {
        std::size_t alive = 0;
        for (auto& [id, fd] : targets)
            if (Running(fd)) ++alive;
        return alive;
    };
    for (DWORD waited = 0; waited < graceMs && stillThere() != 0; waited += 20) Sleep(20);
    for (auto& [id, fd] : targets) {
        if (Running(fd) && detail::PidfdSignal(fd, SIGKILL)) ++result.killed;
        ::close(fd);
    }
    return result;
}

}  // namespace zep
