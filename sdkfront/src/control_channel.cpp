/*
 * Runs one command and reply exchange at a time over the control slot and tells a failed send from
 * a missing reply; reply is written only for Replied.
 */
#include "control_channel.h"

#include "channel/channel.h"
#include "diag_log.h"
#include "scanning_process.h"
#include "sdk_state.h"

namespace zepe {

ControlOutcome SendControlCommand(DWORD code, DWORD sendTimeout, DWORD replyTimeout, DWORD* reply) {
    // Held through send and wait. Both timeouts start after it is taken, so a caller may wait
    // longer than their sum.
    std::lock_guard<std::mutex> turn(Sdk().controlLock);
    const DWORD key = CONTROL_COMMAND_KEY;
    if (AddCommand(MonitorControls_SM, &key, &code, nullptr, sendTimeout) != 0) return ControlOutcome::NotSent;
    DWORD answer = 0;
    if (GetCommand(MonitorControls_SM, CONTROL_REPLY_KEY, &answer, nullptr, replyTimeout) != 0)
        return ControlOutcome::NoReply;
    LogMessage(LOG_LIFECYCLE, "Command %u replied %u.\n", static_cast<unsigned>(code), static_cast<unsigned>(answer));
    *reply = answer;
    return ControlOutcome::Replied;
}

}  // namespace zepe
