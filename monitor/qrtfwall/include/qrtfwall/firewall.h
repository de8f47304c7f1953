// The packet filter qrtfwall ("qrtfwall.dll"): its client half runs in the resident service's
// process, its injected half in the device manager, where it filters the IP stack's packets.
#pragma once

#include "zep/windows.h"

// The record of Firewall_SM.
struct FirewallCommand {
    DWORD type;   // FW_CMD_SET_MASK or FW_CMD_BLOCK_ALL; other values are ignored
    DWORD value;  // the rule mask, or (low byte only) 1 block-all on, 0 off
};
static_assert(sizeof(FirewallCommand) == 8);

inline constexpr DWORD FW_CMD_SET_MASK = 0;
inline constexpr DWORD FW_CMD_BLOCK_ALL = 1;

// Rule mask bits.
inline constexpr DWORD FW_BLOCK_INBOUND = 1;   // incoming TCP connection attempts
inline constexpr DWORD FW_BLOCK_OUTBOUND = 2;  // outgoing TCP connection attempts
inline constexpr DWORD FW_BLOCK_PING = 4;      // incoming ICMP echo requests

extern "C" {
// Reference counted; the first call makes the hand-shake event and the channel and injects the
// library into the device manager.
BOOL start_client();
BOOL stop_client();
// Puts the command on Firewall_SM without time limit; FALSE while not started.
BOOL send_command(const FirewallCommand* command);
}
