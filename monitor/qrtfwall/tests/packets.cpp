/*
 * Builds packets as plain byte vectors, so a caller nests the calls: a transport builder's result
 * is the payload of Ipv4 or Ipv6, whose result Ethernet can wrap. Length and next-header fields
 * follow from the parts passed in, and multi-byte fields are written high byte first. Checksum
 * fields stay zero, so the packets suit code that does not verify them.
 */
#include "packets.h"

namespace qrtfwall::testing {
namespace {

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

Bytes Tcp(std::uint8_t flags) {
    Bytes header(20, 0);
    header[0] = 0x30, header[1] = 0x39;  // port 12345
    header[2] = 0x00, header[3] = 0x50;  // port 80
    header[12] = 0x50;                   // 5 words
    header[13] = flags;
    return header;
}

// The length field 0x000C is 12: the 8 header bytes and the 4 data bytes.
Bytes Udp() { return Bytes{0x30, 0x39, 0x00, 0x35, 0x00, 0x0C, 0x00, 0x00, 1, 2, 3, 4}; }

Bytes Icmp(std::uint8_t type, std::uint8_t code) { return Bytes{type, code, 0, 0, 0, 1, 0, 1}; }

Bytes Ipv4(std::uint8_t protocol, const Bytes& payload, unsigned fragmentOffset, std::uint8_t headerWords,
           std::uint32_t source) {
    // The buffer has at least 20 bytes because the writes below reach index 19, but the IHL nibble
    // keeps the requested value: headerWords 3 gives first byte 0x43 on a 20-byte header, which
    // makes a malformed packet possible.
    std::size_t headerBytes = (headerWords < 5 ? 5 : headerWords) * 4u;
    Bytes packet(headerBytes, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | (headerWords & 0x0F));
    std::size_t total = headerBytes + payload.size();
    packet[2] = static_cast<std::uint8_t>(total >> 8), packet[3] = static_cast<std::uint8_t>(total);
    // The mask keeps the 13-bit offset out of the three flag bits, which stay zero.
    packet[6] = static_cast<std::uint8_t>((fragmentOffset >> 8) & 0x1F);
    packet[7] = static_cast<std::uint8_t>(fragmentOffset);
    packet[8] = 64;
    packet[9] = protocol;
    for (int i = 0; i < 4; ++i) packet[12 + i] = static_cast<std::uint8_t>(source >> (24 - 8 * i));
    packet[16] = 10, packet[19] = 2;
    Append(packet, payload);
    return packet;
}

Bytes Ipv6(std::uint8_t protocol, const Bytes& payload, const std::vector<Extension>& extensions) {
    Bytes packet(40, 0);
    packet[0] = 0x60;
    packet[6] = extensions.empty() ? protocol : extensions.front().type;
    packet[7] = 64;
    packet[23] = 1, packet[39] = 2;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        Bytes header = extensions[i].bytes;
        // Each extension names its successor and the last one the payload: hop-by-hop, fragment
        // and protocol 6 give packet[6] = 0, then 44, then 6. The bytes of an extension must not
        // be empty.
        header[0] = i + 1 < extensions.size() ? extensions[i + 1].type : protocol;
        Append(packet, header);
    }
    Append(packet, payload);
    // Counts the extension headers but not the fixed 40 bytes.
    std::size_t length = packet.size() - 40;
    packet[4] = static_cast<std::uint8_t>(length >> 8), packet[5] = static_cast<std::uint8_t>(length);
    return packet;
}

Extension HopByHop() { return Extension{0, Bytes{0, 0, 1, 4, 0, 0, 0, 0}}; }

Extension Routing(std::uint8_t units) {
    Bytes header((units + 1u) * 8u, 0);
    header[1] = units;
    return Extension{43, header};
}

Extension Fragment(unsigned offset) {
    Bytes header(8, 0);
    // The offset fills the upper 13 bits, above the flags: 185 gives 0x05 and 0xC8, which is
    // 0x05C8 or 1480 bytes.
    header[2] = static_cast<std::uint8_t>(offset >> 5);
    header[3] = static_cast<std::uint8_t>((offset << 3) & 0xF8);
    return Extension{44, header};
}

Extension Authentication() {
    Bytes header(12, 0);
    header[1] = 1;
    return Extension{51, header};
}

Bytes Ethernet(std::uint16_t type, const Bytes& packet) {
    Bytes frame(14, 0);
    frame[0] = 0x02, frame[6] = 0x02, frame[11] = 1;
    frame[12] = static_cast<std::uint8_t>(type >> 8), frame[13] = static_cast<std::uint8_t>(type);
    Append(frame, packet);
    return frame;
}

}  // namespace qrtfwall::testing
