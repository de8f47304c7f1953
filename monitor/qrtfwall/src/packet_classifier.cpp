/*
 * Decides whether a raw packet matches a blocking rule in the mask, returning 1 for a match and 0
 * otherwise. ClassifyPacket skips a link header if there is one, then asks FindTransportHeader for
 * the first transport header behind the IPv4 or IPv6 header. Tunnelled IP restarts the search on
 * the inner packet, while ICMP and TCP are tested against the mask. Anything truncated, unknown or
 * not examined yields 0. The code keeps no state, so each packet is judged alone.
 */
#include "packet_classifier.h"

#include "qrtfwall/firewall.h"

namespace qrtfwall {
namespace {

constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kIpv4MinHeader = 20;
constexpr std::size_t kIpv6Header = 40;
constexpr std::size_t kIcmpBytesRead = 2;  // type and code
// The flags are byte 13 of the TCP header, so 14 bytes must be present before they are read.
constexpr std::size_t kTcpBytesRead = 14;  // up to the flags byte

constexpr BYTE kIcmp = 1;
constexpr BYTE kIpInIp = 4;
constexpr BYTE kTcp = 6;
constexpr BYTE kUdp = 17;
constexpr BYTE kIpv6InIp = 41;
constexpr BYTE kNoNextHeader = 59;
constexpr BYTE kFragment = 44;
constexpr BYTE kAuthentication = 51;

constexpr BYTE kTcpSyn = 0x02;
constexpr BYTE kTcpAck = 0x10;
constexpr BYTE kIcmpEchoRequest = 8;

bool IsKnownTransport(BYTE protocol) {
    return protocol == kIcmp || protocol == kIpInIp || protocol == kTcp || protocol == kUdp ||
           protocol == kIpv6InIp;
}

// IPv6 extension headers whose length byte counts 8-byte units after the first 8 bytes.
bool IsEightByteExtension(BYTE next) {
    return next == 0 || next == 43 || next == kFragment || next == 60 || next == 135 || next == 139 ||
           next == 140;
}

// Reads two bytes in network order: 0x86, 0xDD gives 0x86DD. The caller must have checked that
// both exist.
unsigned Word(const BYTE* at) { return (static_cast<unsigned>(at[0]) << 8) | at[1]; }

// Relies on FindTransportHeader having checked for 20 bytes, which covers the fixed fields read
// here.
bool FindAfterIpv4(const BYTE* bytes, std::size_t length, TransportHeader* found) {
    BYTE protocol = bytes[9];
    if (!IsKnownTransport(protocol)) return false;
    // Only the first fragment carries the transport header.
    if ((Word(bytes + 6) & 0x1FFF) != 0) return false;
    // The low four bits count 4-byte words: 0x45 gives 20 bytes and 0x46 gives 24. Smaller counts
    // are raised to 20, so the result never points into the fixed header.
    std::size_t headerLength = static_cast<std::size_t>(bytes[0] & 0x0F) * 4;
    if (headerLength < kIpv4MinHeader) headerLength = kIpv4MinHeader;
    if (headerLength > length) return false;
    *found = TransportHeader{protocol, bytes + headerLength, length - headerLength};
    return true;
}

bool FindAfterIpv6(const BYTE* bytes, std::size_t length, TransportHeader* found) {
    if (length < kIpv6Header) return false;
    BYTE next = bytes[6];
    // at never exceeds length, which keeps the subtraction length - at from wrapping. Each
    // extension adds at least 8 bytes, so the loop ends.
    std::size_t at = kIpv6Header;
    for (;;) {
        if (next == kNoNextHeader) return false;
        if (IsKnownTransport(next)) {
            *found = TransportHeader{next, bytes + at, length - at};
            return true;
        }
        std::size_t extension;
        if (IsEightByteExtension(next)) {
            if (length - at < 2) return false;
            // A length byte of 0 means 8 bytes and 1 means 16.
            extension = (static_cast<std::size_t>(bytes[at + 1]) + 1) * 8;
        } else if (next == kAuthentication) {
            if (length - at < 2) return false;
            // This header counts 4-byte units less two, so a length byte of 4 means 24 bytes.
            extension = (static_cast<std::size_t>(bytes[at + 1]) + 2) * 4;
        } else {
            return false;  // a protocol the filter does not examine (ICMPv6, ESP, ...)
        }
        if (extension > length - at) return false;
        // The offset sits above the three low bits, and a later fragment has no transport header
        // to find. The size check before this guarantees the bytes at at + 2 and at + 3.
        if (next == kFragment && (Word(bytes + at + 2) >> 3) != 0) return false;
        next = bytes[at];
        at += extension;
    }
}

}  // namespace

bool FindTransportHeader(const BYTE* bytes, std::size_t length, TransportHeader* found) {
    if (length < kIpv4MinHeader) return false;
    switch (bytes[0] >> 4) {
        case 4: return FindAfterIpv4(bytes, length, found);
        case 6: return FindAfterIpv6(bytes, length, found);
        default: return false;
    }
}

DWORD ClassifyPacket(bool incoming, const BYTE* bytes, std::size_t length, bool linkHeader, DWORD mask) {
    // With any other type value nothing is skipped, and the bytes are read as an IP packet from
    // their start.
    if (linkHeader && length >= kEthernetHeader) {
        unsigned type = Word(bytes + 12);
        if (type == 0x0800 || type == 0x86DD) {
            bytes += kEthernetHeader;
            length -= kEthernetHeader;
        }
    }
    // Each tunnel level consumes at least an IPv4 header, so the walk ends.
    for (;;) {
        TransportHeader transport;
        if (!FindTransportHeader(bytes, length, &transport)) return 0;
        switch (transport.protocol) {
            case kIcmp:
                if (transport.remaining < kIcmpBytesRead || !incoming) return 0;
                return transport.header[0] == kIcmpEchoRequest && transport.header[1] == 0 &&
                               (mask & FW_BLOCK_PING) != 0
                           ? 1
                           : 0;
            case kIpInIp:
            case kIpv6InIp:
                bytes = transport.header;
                length = transport.remaining;
                continue;
            case kTcp: {
                if (transport.remaining < kTcpBytesRead) return 0;
                BYTE flags = transport.header[13];
                // Only a SYN without ACK opens a connection: flags 0x02 go on to the rule, while
                // the reply's 0x12 returns 0. An outgoing 0x02 with mask 2 gives 1, with mask 1 it
                // gives 0.
                if ((flags & kTcpSyn) == 0 || (flags & kTcpAck) != 0) return 0;
                DWORD rule = incoming ? FW_BLOCK_INBOUND : FW_BLOCK_OUTBOUND;
                return (mask & rule) != 0 ? 1 : 0;
            }
            default: return 0;  // UDP
        }
    }
}

}  // namespace qrtfwall
