// The filter's verdicts on crafted packets, handed to it through the IP stack's hook registry as
// the device manager hands them.
#include <gtest/gtest.h>

#include <string>

#include "packet_filter.h"
#include "packets.h"
#include "qrtfwall/firewall.h"
#include "zep/iphook.h"

namespace {

using namespace qrtfwall::testing;

// The direction values that PacketFilter compares with: 1 is incoming, 0 outgoing.
constexpr DWORD kOut = 0;
constexpr DWORD kIn = 1;

// Registers the real hook for each test and removes it afterwards. The filter state is one object
// for the whole process, so TearDown also clears it, or a mask would carry over into the next
// test.
class PacketFilterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zep::ChangeIpHook(&qrtfwall::PacketFilter, 0xFFFFFFFFu, true)); }
    void TearDown() override {
        zep::ChangeIpHook(&qrtfwall::PacketFilter, 0xFFFFFFFFu, false);
        qrtfwall::Filter().ruleMask = 0;
        qrtfwall::Filter().blockAll = 0;
    }
    // Sets both parts of the state on every call, so a verdict does not depend on the calls before
    // it. The packet is taken by value, so the filter works on a copy and the constant cases can
    // be used again.
    static DWORD Verdict(Bytes packet, DWORD direction, DWORD mask, bool blockAll = false, bool link = false) {
        qrtfwall::Filter().ruleMask = mask;
        qrtfwall::Filter().blockAll = blockAll ? 1 : 0;
        return zep::FilterIpPacketBytes(packet.data(), static_cast<DWORD>(packet.size()), link, direction);
    }
};

// One row of the table below. Rows that leave out linkHeader describe bare IP packets without an
// Ethernet header.
struct Case {
    const char* name;
    Bytes packet;
    DWORD direction;
    DWORD mask;
    DWORD expected;
    bool linkHeader = false;
};

// Shortens the buffer only; the header fields keep what they said, so a cut packet can claim more
// bytes than it has.
Bytes Cut(Bytes packet, std::size_t length) {
    packet.resize(length);
    return packet;
}

// A header of a protocol the walk must not enter: read as an extension header it would lead to
// the SYN behind it.
Extension Opaque(std::uint8_t type) { return Extension{type, Bytes(8, 0)}; }

// Mask bit 1 stops incoming SYNs, 2 outgoing SYNs and 4 incoming echo requests. Forwarding
// expected under mask 7 therefore means that no rule at all may match, and a drop under a single
// bit shows that this bit alone is enough.
TEST_F(PacketFilterTest, VerdictsOnCraftedPackets) {
    // Also put behind headers that must not be walked, such as GRE, ESP or "no next header", and
    // into later fragments, which hold no transport header. A filter that read too far would find
    // this SYN and drop the packet.
    const Bytes syn = Tcp(kSyn);
    // The cut lengths sit on the edges of the headers. The TCP flags are byte 13 of the TCP
    // header, so 20 + 13 bytes end just before them and 20 + 14 just include them. An ICMP packet
    // of 21 bytes has its type but not its code. An IPv4 header length of 15 means 60 bytes, more
    // than the 40 that are left. A length of 2 is read as 5, so the TCP header is still found at
    // byte 20.
    const Case cases[] = {
        {"mask 0 forwards a SYN", Ipv4(6, syn), kIn, 0, 0},
        {"incoming SYN, mask 1", Ipv4(6, syn), kIn, FW_BLOCK_INBOUND, 1},
        {"outgoing SYN, mask 1", Ipv4(6, syn), kOut, FW_BLOCK_INBOUND, 0},
        {"incoming SYN+ACK, mask 1", Ipv4(6, Tcp(kSyn | kAck)), kIn, FW_BLOCK_INBOUND, 0},
        {"incoming ACK, mask 7", Ipv4(6, Tcp(kAck)), kIn, 7, 0},
        {"outgoing SYN, mask 2", Ipv4(6, syn), kOut, FW_BLOCK_OUTBOUND, 1},
        {"incoming SYN, mask 2", Ipv4(6, syn), kIn, FW_BLOCK_OUTBOUND, 0},
        {"incoming echo request, mask 4", Ipv4(1, Icmp(8)), kIn, FW_BLOCK_PING, 1},
        {"incoming echo reply, mask 4", Ipv4(1, Icmp(0)), kIn, FW_BLOCK_PING, 0},
        {"outgoing echo request, mask 4", Ipv4(1, Icmp(8)), kOut, FW_BLOCK_PING, 0},
        {"incoming echo request of code 1, mask 4", Ipv4(1, Icmp(8, 1)), kIn, FW_BLOCK_PING, 0},
        {"incoming echo request, mask 3", Ipv4(1, Icmp(8)), kIn, 3, 0},
        {"UDP, mask 7", Ipv4(17, Udp()), kIn, 7, 0},
        {"GRE, mask 7", Ipv4(47, syn), kIn, 7, 0},
        {"header length below 5 counts as 5", Ipv4(6, syn, 0, 2), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv4 options", Ipv4(6, syn, 0, 7), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv6 SYN", Ipv6(6, syn), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv6 SYN behind hop-by-hop and routing", Ipv6(6, syn, {HopByHop(), Routing(2)}), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv6 SYN behind an authentication header", Ipv6(6, syn, {Authentication()}), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv4 in IPv4 SYN", Ipv4(4, Ipv4(6, syn)), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv6 in IPv4 SYN", Ipv4(41, Ipv6(6, syn)), kIn, FW_BLOCK_INBOUND, 1},
        {"IPv4 in IPv4 outgoing SYN, mask 1", Ipv4(4, Ipv4(6, syn)), kOut, FW_BLOCK_INBOUND, 0},
        {"ICMPv6 echo request, mask 7", Ipv6(58, Icmp(128)), kIn, 7, 0},
        {"ICMPv6 is not an extension header", Ipv6(6, syn, {Opaque(58)}), kIn, 7, 0},
        {"ESP is not an extension header", Ipv6(6, syn, {Opaque(50)}), kIn, 7, 0},
        {"no next header", Ipv6(59, syn), kIn, 7, 0},
        {"first IPv4 fragment", Ipv4(6, syn, 0), kIn, FW_BLOCK_INBOUND, 1},
        {"later IPv4 fragment", Ipv4(6, syn, 3), kIn, FW_BLOCK_INBOUND, 0},
        {"first IPv6 fragment", Ipv6(6, syn, {Fragment(0)}), kIn, FW_BLOCK_INBOUND, 1},
        {"later IPv6 fragment", Ipv6(6, syn, {Fragment(2)}), kIn, FW_BLOCK_INBOUND, 0},
        {"19 bytes", Cut(Ipv4(6, syn), 19), kIn, 7, 0},
        {"TCP header cut before its flags", Cut(Ipv4(6, syn), 20 + 13), kIn, 7, 0},
        {"TCP header up to its flags", Cut(Ipv4(6, syn), 20 + 14), kIn, 7, 1},
        {"ICMP cut to its type", Cut(Ipv4(1, Icmp(8)), 21), kIn, 7, 0},
        {"IPv4 header length beyond the packet", Cut(Ipv4(6, syn, 0, 15), 40), kIn, 7, 0},
        {"IPv6 shorter than its header", Cut(Ipv6(6, syn), 39), kIn, 7, 0},
        {"IPv6 extension beyond the packet", Cut(Ipv6(6, syn, {Routing(4)}), 60), kIn, 7, 0},
        {"version 5", [] { Bytes p = Ipv4(6, Tcp(kSyn)); p[0] = 0x55; return p; }(), kIn, 7, 0},
        {"direction 2 with a mask", Ipv4(17, Udp()), 2, FW_BLOCK_PING, 1},
        {"direction 2 without a mask", Ipv4(17, Udp()), 2, 0, 0},
        // A raw IPv4 packet whose source address puts 0x0800 in bytes 12..13 is no Ethernet frame.
        {"raw IPv4 from 8.0.x.x", Ipv4(6, syn, 0, 5, 0x08000001), kIn, FW_BLOCK_INBOUND, 1},
        {"raw IPv4 from 134.221.x.x", Ipv4(6, syn, 0, 5, 0x86DD0001), kIn, FW_BLOCK_INBOUND, 1},
        {"Ethernet IPv4 SYN", Ethernet(0x0800, Ipv4(6, syn)), kIn, FW_BLOCK_INBOUND, 1, true},
        {"Ethernet IPv6 SYN", Ethernet(0x86DD, Ipv6(6, syn)), kIn, FW_BLOCK_INBOUND, 1, true},
        {"Ethernet ARP", Ethernet(0x0806, Bytes(28, 0)), kIn, 7, 0, true},
    };
    // Each row runs twice, without and with block-all. The second verdict is a drop even for cut
    // or unknown packets, because PacketFilter tests block-all before it looks at the bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(Verdict(c.packet, c.direction, c.mask, false, c.linkHeader), c.expected) << c.name;
        // Block-all drops everything, whatever the mask.
        EXPECT_EQ(Verdict(c.packet, c.direction, c.mask, true, c.linkHeader), 1u) << c.name << " (block-all)";
    }
}

TEST_F(PacketFilterTest, PacketSpreadOverSeveralBuffersIsJoined) {
    Bytes packet = Ipv6(6, Tcp(kSyn), {HopByHop()});
    // The splits fall after the first byte, right behind the fixed 40-byte IPv6 header, inside the
    // hop-by-hop header and before the last byte. Reading only the first buffer would leave the
    // TCP header incomplete or out of sight in the first three.
    for (std::size_t split : {std::size_t{1}, std::size_t{40}, std::size_t{47}, packet.size() - 1}) {
        // The tail is built first because the head points to it. Both refer to the storage of
        // packet without copying it, and their lengths add up to the whole packet.
        IpPacketBuffer tail{nullptr, packet.data() + split, static_cast<DWORD>(packet.size() - split)};
        IpPacketBuffer head{&tail, packet.data(), static_cast<DWORD>(split)};
        // The mask stays set after the loop, so the last check gets past the test for mask 0 and
        // reaches the one for a null chain.
        qrtfwall::Filter().ruleMask = FW_BLOCK_INBOUND;
        EXPECT_EQ(zep::FilterIpPacket(&head, IpAdapterInfo{0}, kIn), 1u) << split;
    }
    // No first buffer: nothing to examine.
    EXPECT_EQ(qrtfwall::PacketFilter(nullptr, nullptr, nullptr), 0u);
}

}  // namespace
