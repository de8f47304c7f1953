// The injected half's filter state and the hook it registers with the IP stack.
#pragma once

#include <atomic>

#include "zep/iphook.h"

namespace qrtfwall {

// Written by the command thread, read by the IP stack's threads without a lock.
struct FilterState {
    std::atomic<DWORD> ruleMask{0};
    std::atomic<BYTE> blockAll{0};
};
FilterState& Filter();

// The hook: 0 forward, 1 drop.
DWORD PacketFilter(IpPacketBuffer* chain, const IpAdapterInfo* adapter, DWORD* direction);

}  // namespace qrtfwall
