/*
 * Gives the forward-or-drop verdict for a packet that the IP stack hands over as a chain of
 * buffers. The cheap answers come first, from two process-wide atomics; only under a nonzero mask
 * is the chain copied into one contiguous block and passed to ClassifyPacket. That block lives for
 * a single call, while the filter state is created on first use and shared by all callers.
 */
#include "packet_filter.h"

#include <cstdlib>
#include <cstring>

#include "packet_classifier.h"

namespace qrtfwall {
namespace {

// The chain joined into one block, released with its owner.
class CJoinedPacket {
public:
    explicit CJoinedPacket(const IpPacketBuffer* chain) {
        for (const IpPacketBuffer* b = chain; b != nullptr; b = b->next) length_ += b->length;
        // malloc(0) may return null, which would look like a failed allocation; asking for one
        // byte keeps an empty chain distinct from it.
        bytes_ = static_cast<BYTE*>(std::malloc(length_ != 0 ? length_ : 1));
        if (bytes_ == nullptr) return;
        std::size_t at = 0;
        for (const IpPacketBuffer* b = chain; b != nullptr; b = b->next) {
            if (b->length != 0) std::memcpy(bytes_ + at, b->data, b->length);
            at += b->length;
        }
    }
    ~CJoinedPacket() { std::free(bytes_); }
    CJoinedPacket(const CJoinedPacket&) = delete;
    CJoinedPacket& operator=(const CJoinedPacket&) = delete;

    const BYTE* Bytes() const { return bytes_; }
    std::size_t Length() const { return length_; }

private:
    BYTE* bytes_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace

FilterState& Filter() {
    static FilterState state;
    return state;
}

DWORD PacketFilter(IpPacketBuffer* chain, const IpAdapterInfo* adapter, DWORD* direction) {
    FilterState& state = Filter();
    // Tested before the mask, so block-all drops packets even while the mask is 0.
    if (state.blockAll.load(std::memory_order_relaxed) != 0) return 1;
    DWORD mask = state.ruleMask.load(std::memory_order_relaxed);
    if (mask == 0) return 0;
    if (chain == nullptr) return 0;
    CJoinedPacket packet(chain);
    if (packet.Bytes() == nullptr) return 0;
    // A missing direction counts as 2, which is neither outgoing (0) nor incoming (1), so the
    // packet is dropped once a mask is set.
    DWORD way = direction != nullptr ? *direction : 2;
    if (way != 0 && way != 1) return 1;
    bool linkHeader = adapter != nullptr && adapter->linkHeader != 0;
    return ClassifyPacket(way == 1, packet.Bytes(), packet.Length(), linkHeader, mask);
}

}  // namespace qrtfwall
