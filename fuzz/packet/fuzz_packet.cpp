// The packet filter sees every packet of the device, crafted ones too: any bytes, any split into
// buffers, any direction and adapter must give a verdict without reading outside the packet.
// The first byte chooses the mask, block-all, direction, link header and split point.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packet_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t split = data[1];
    data += 2;
    size -= 2;
    qrtfwall::Filter().ruleMask = control & 7;
    qrtfwall::Filter().blockAll = (control & 0x80) != 0 ? 1 : 0;
    DWORD direction = (control >> 3) & 3;
    IpAdapterInfo adapter{(control & 0x20) != 0 ? 1u : 0u};
    // Each buffer its own allocation, so a read past one shows.
    std::size_t first = size == 0 ? 0 : split % (size + 1);
    std::vector<std::uint8_t> head(data, data + first), tail(data + first, data + size);
    IpPacketBuffer second{nullptr, tail.data(), static_cast<DWORD>(tail.size())};
    IpPacketBuffer one{&second, head.data(), static_cast<DWORD>(head.size())};
    DWORD verdict = qrtfwall::PacketFilter(&one, &adapter, &direction);
    if (verdict > 1) __builtin_trap();
    return 0;
}
