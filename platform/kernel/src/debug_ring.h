// CDebugRing: the device's debug output as one shared ring of lines ("\.zep\debug.ring"), with
// the listeners that follow it. A writer looks at one word of the ring's header and writes
// nothing while no listener is attached, so debug output costs next to nothing then, as it did
// on the device without a debugger.
//
// Layout: a 4 KiB header, then kDataBytes of records. A record is an 8-byte header (length,
// complement of the low 32 bits of its own position) and its bytes, padded to 8; positions grow for ever and wrap
// in the data area. A writer reserves its room with one atomic add and publishes the header last,
// so a listener takes a record only when the header names the position it expects; a writer that
// laps a slow listener makes the listener skip ahead and count what it lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zep::debugring {

inline constexpr std::uint32_t kMagic = 0x5A444247;  // "GBDZ"
inline constexpr std::uint64_t kDataBytes = 1u << 20;
inline constexpr std::uint32_t kListenerSlots = 8;
inline constexpr std::uint32_t kLongestLine = 4096;  // longer lines are cut

struct RingHeader {
    std::uint32_t magic;
    std::uint32_t headerBytes;
    std::atomic<std::uint32_t> listening;  // live listener slots, what writers look at
    std::uint32_t reserved;
    std::atomic<std::uint64_t> writePosition;
    std::atomic<std::int32_t> listenerPids[kListenerSlots];
};
inline constexpr std::size_t kHeaderBytes = 4096;
static_assert(sizeof(RingHeader) <= kHeaderBytes);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The mapping of one device's ring, made on first use and kept for the process's life.
class CDebugRing {
public:
    // The ring of the current device, or nullptr when it cannot be mapped.
    static CDebugRing* Current();

    bool Listening() const { return header_->listening.load(std::memory_order_acquire) != 0; }
    void Write(const char* text, std::size_t length);

    // Listener side: a slot of this process (dead listeners' slots are freed first).
    bool Attach();
    void Detach();
    std::uint64_t WritePosition() const { return header_->writePosition.load(std::memory_order_acquire); }
    // Takes the records from position on; advances position. lost counts bytes overwritten
    // before they could be read (or left by a writer that died while writing).
    void Read(std::uint64_t& position, std::vector<std::string>& lines, std::uint64_t& lost) const;
    // Moves position past a record that was reserved but never published, to the next
    // published record (or the end).
    void SkipUnpublished(std::uint64_t& position, std::uint64_t& lost) const;

private:
    CDebugRing(RingHeader* header, std::uint8_t* data, int fd)
        : header_(header), data_(data), fd_(fd) {}
    static CDebugRing* Map(const std::string& path);
    void CountListeners();
    bool PublishedAt(std::uint64_t position) const;
    void CopyOut(std::uint64_t position, void* to, std::size_t length) const;
    void CopyIn(std::uint64_t position, const void* from, std::size_t length);

    RingHeader* header_;
    std::uint8_t* data_;
    int fd_;  // kept open for the listeners' flock
    std::mutex attachLock_;
};

}  // namespace zep::debugring
