// The IP stack's packet hooks, offered by the device manager's device "IPD0:".
//
// A module in the device manager registers a hook with DeviceIoControl(IOCTL_IP_PACKET_HOOK) and
// an IpHookRegistration. Every packet the stack sees (from the device's NFQUEUE, or injected by
// a test) is handed to the hooks in priority order (lowest value first, ties in registration
// order) as a chain of buffers with its direction; the first hook that answers 1 drops it.
#pragma once

#include <cstddef>

#include "zep/wintypes.h"

inline constexpr DWORD IOCTL_IP_PACKET_HOOK = 0x00128030;

inline constexpr DWORD IP_DIRECTION_OUTGOING = 0;
inline constexpr DWORD IP_DIRECTION_INCOMING = 1;
inline constexpr DWORD IP_VERDICT_FORWARD = 0;
inline constexpr DWORD IP_VERDICT_DROP = 1;

// One buffer of a packet's chain.
struct IpPacketBuffer {
    IpPacketBuffer* next;
    BYTE* data;
    DWORD length;
};

// What the adapter that delivered the packet tells the hook.
struct IpAdapterInfo {
    DWORD linkHeader;  // 1: packets start with a 14-byte Ethernet header; 0: raw IP
};

using IpPacketHook = DWORD (*)(IpPacketBuffer* chain, const IpAdapterInfo* adapter, DWORD* direction);

// The 12-byte registration record. The callback is a token of the process's object table
// (zep::RegisterObjectToken with TokenKind::PacketHook), as the device kept its 32-bit address.
struct IpHookRegistration {
    DWORD callback;
    DWORD priority;
    BYTE add;  // 1 add the hook, 0 remove it
    BYTE padding[3];
};
static_assert(sizeof(IpHookRegistration) == 12);

namespace zep {

// The hooks of this process's IP stack. Adds (or removes) a hook; false when removing one that
// is not there, or for a null hook.
ZEPPLAT_API bool ChangeIpHook(IpPacketHook hook, DWORD priority, bool add);
ZEPPLAT_API std::size_t IpHookCount();
// Runs the hooks on a packet; IP_VERDICT_DROP as soon as one of them drops it.
ZEPPLAT_API DWORD FilterIpPacket(IpPacketBuffer* chain, const IpAdapterInfo& adapter, DWORD direction);
// The same for one contiguous packet.
ZEPPLAT_API DWORD FilterIpPacketBytes(BYTE* bytes, DWORD length, bool linkHeader, DWORD direction);

// Registers the device "IPD0:" of this process (the device manager does at its start).
ZEPPLAT_API bool RegisterIpDevice();

}  // namespace zep
