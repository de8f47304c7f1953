// The injected half's command thread on Firewall_SM.
#pragma once

namespace qrtfwall {

// Creates Firewall_SM and starts the thread; false (channel closed again) when it cannot.
bool StartFirewallThread();
// Stops the thread, waits for it and closes Firewall_SM.
void StopFirewallThread();

}  // namespace qrtfwall
