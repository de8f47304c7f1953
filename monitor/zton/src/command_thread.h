// The injected half's command thread: the hand-shake with a client, then its commands.
#pragma once

namespace zton {
bool StartMonitorThread();
bool StopMonitorThread();
}
