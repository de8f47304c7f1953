// Commands to the scanning side's control thread over MonitorControls_SM. The one slot carries
// commands and replies, so a second command while a reply is due would wait for a slot that only
// its own reply frees: the commands of every caller of this process take turns.
#pragma once

#include "zep/wintypes.h"

namespace zepe {

enum class ControlOutcome { NotSent, NoReply, Replied };

// Sends the command within sendTimeout and waits up to replyTimeout for the reply code. A
// command that was not sent may be sent again; one without a reply must not, since its late
// reply would find the slot taken by the second command that nobody reads.
ControlOutcome SendControlCommand(DWORD code, DWORD sendTimeout, DWORD replyTimeout, DWORD* reply);

}  // namespace zepe
