// The filter's verdict on one packet, by its IP and transport headers.
#pragma once

#include <cstddef>

#include "zep/wintypes.h"

namespace qrtfwall {

// The transport header of a packet: protocol 1, 4, 6, 17 or 41 and where it starts.
struct TransportHeader {
    BYTE protocol;
    const BYTE* header;
    std::size_t remaining;  // bytes from the header to the end of the packet
};

// Finds the header that follows the IPv4 header or the IPv6 header and its extension headers.
// false when there is none to examine: too short, another version, no next header, a protocol
// the filter does not know, a non-first fragment, or a header that reaches beyond the packet.
bool FindTransportHeader(const BYTE* bytes, std::size_t length, TransportHeader* found);

// 0 forward, 1 drop, for a packet of the given direction under a rule mask. linkHeader: the
// adapter delivers packets with a 14-byte Ethernet header in front.
DWORD ClassifyPacket(bool incoming, const BYTE* bytes, std::size_t length, bool linkHeader, DWORD mask);

}  // namespace qrtfwall
