// Crafted packets for the filter's tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace qrtfwall::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes Tcp(std::uint8_t flags);                        // a 20-byte TCP header
Bytes Udp();                                          // an 8-byte UDP header and 4 bytes of data
Bytes Icmp(std::uint8_t type, std::uint8_t code = 0); // an 8-byte ICMP (or ICMPv6) header

// An IPv4 packet around a payload; fragmentOffset in 8-byte units, headerWords the IHL field.
Bytes Ipv4(std::uint8_t protocol, const Bytes& payload, unsigned fragmentOffset = 0,
           std::uint8_t headerWords = 5, std::uint32_t source = 0x0A000001);
// An IPv6 packet: the extension headers are given as {type, bytes} in order, then the payload.
struct Extension {
    std::uint8_t type;
    Bytes bytes;  // the whole extension header; its first byte (next header) is filled in
};
Bytes Ipv6(std::uint8_t protocol, const Bytes& payload, const std::vector<Extension>& extensions = {});
Extension HopByHop();                  // 8 bytes
Extension Routing(std::uint8_t units); // (units + 1) * 8 bytes
Extension Fragment(unsigned offset);   // 8 bytes, offset in 8-byte units
Extension Authentication();            // 12 bytes: (1 + 2) * 4
// A 14-byte Ethernet header of the given type in front.
Bytes Ethernet(std::uint16_t type, const Bytes& packet);

constexpr std::uint8_t kSyn = 0x02;
constexpr std::uint8_t kAck = 0x10;

}  // namespace qrtfwall::testing
