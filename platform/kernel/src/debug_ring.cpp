#include "debug_ring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "zep/device.h"
#include "zep/shared_file.h"

namespace zep::debugring {

namespace {

constexpr std::uint64_t kRecordHeader = 8;

std::uint64_t Padded(std::uint64_t length) { return (length + 7) & ~std::uint64_t{7}; }

// A header names its record's position by the complement of its low 32 bits, never 0 for a
// position on 8 bytes: the zeros of a new ring, or of a record reserved but not yet published,
// are no header.
std::uint32_t PositionTag(std::uint64_t position) { return ~static_cast<std::uint32_t>(position); }

std::uint64_t RecordHeader(std::uint32_t length, std::uint64_t position) {
    return (std::uint64_t{PositionTag(position)} << 32) | length;
}

std::atomic<std::uint64_t>* HeaderAt(std::uint8_t* data, std::uint64_t position) {
    // Records start on 8-byte boundaries, so a header never straddles the data area's end.
    return reinterpret_cast<std::atomic<std::uint64_t>*>(data + position % kDataBytes);
}

struct RingCache {
    std::mutex lock;
    std::atomic<std::uint32_t> generation{~0u};
    std::atomic<CDebugRing*> ring{nullptr};
};

RingCache& Cache() {
    static RingCache* cache = new RingCache;  // lives until exit, after every static
    return *cache;
}

}  // namespace

CDebugRing* CDebugRing::Current() {
    RingCache& cache = Cache();
    const std::uint32_t generation = zep::DeviceRootGeneration();
    CDebugRing* ring = cache.ring.load(std::memory_order_acquire);
    if (ring != nullptr && cache.generation.load(std::memory_order_acquire) == generation) return ring;
    std::lock_guard lock(cache.lock);
    // A ring once mapped stays mapped: other threads may still be writing into it.
    ring = cache.ring.load(std::memory_order_acquire);
    if (ring == nullptr || cache.generation.load(std::memory_order_acquire) != generation) {
        // Asking for the root sets the default one on first use, which moves the generation.
        const std::string folder = zep::DeviceRoot() + "/.zep";
        const std::uint32_t current = zep::DeviceRootGeneration();
        ::mkdir(folder.c_str(), 0700);
        ring = Map(folder + "/debug.ring");
        cache.ring.store(ring, std::memory_order_release);
        cache.generation.store(current, std::memory_order_release);
    }
    return ring;
}

CDebugRing* CDebugRing::Map(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    const std::size_t total = kHeaderBytes + kDataBytes;
    // The first to open sizes the file; a file of another size is no ring of ours.
    ::flock(fd, LOCK_EX);
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) ok = st.st_size == 0 || static_cast<std::size_t>(st.st_size) == total;
    if (ok) ok = SizeSharedFile(fd, static_cast<off_t>(total));
    void* view = ok ? ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    auto* header = static_cast<RingHeader*>(view);
    if (header->magic != kMagic) {
        // A new (zero-filled) file: every atomic starts at 0.
        header->headerBytes = kHeaderBytes;
        header->magic = kMagic;
    }
    ::flock(fd, LOCK_UN);
    auto* ring = new (std::nothrow) CDebugRing(header, static_cast<std::uint8_t*>(view) + kHeaderBytes, fd);
    if (ring == nullptr) {
        ::munmap(view, total);
        ::close(fd);
    }
    return ring;
}

void CDebugRing::CopyIn(std::uint64_t position, const void* from, std::size_t length) {
    const std::size_t offset = position % kDataBytes;
    const std::size_t first = std::min<std::size_t>(length, kDataBytes - offset);
    std::memcpy(data_ + offset, from, first);
    std::memcpy(data_, static_cast<const std::uint8_t*>(from) + first, length - first);
}

void CDebugRing::CopyOut(std::uint64_t position, void* to, std::size_t length) const {
    const std::size_t offset = position % kDataBytes;
    const std::size_t first = std::min<std::size_t>(length, kDataBytes - offset);
    std::memcpy(to, data_ + offset, first);
    std::memcpy(static_cast<std::uint8_t*>(to) + first, data_, length - first);
}

void CDebugRing::Write(const char* text, std::size_t length) {
    if (length > kLongestLine) length = kLongestLine;
    const std::uint64_t room = kRecordHeader + Padded(length);
    const std::uint64_t position = header_->writePosition.fetch_add(room, std::memory_order_acq_rel);
    CopyIn(position + kRecordHeader, text, length);
    HeaderAt(data_, position)->store(RecordHeader(static_cast<std::uint32_t>(length), position),
                                     std::memory_order_release);
}

void CDebugRing::CountListeners() {
    std::uint32_t live = 0;
    for (auto& slot : header_->listenerPids) {
        const std::int32_t pid = slot.load();
        if (pid == 0) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            slot.store(0);  // a listener that died without detaching
            continue;
        }
        ++live;
    }
    header_->listening.store(live, std::memory_order_release);
}

bool CDebugRing::Attach() {
    // The flock keeps other processes out; threads of this one share its descriptor.
    std::lock_guard threads(attachLock_);
    ::flock(fd_, LOCK_EX);
    CountListeners();
    bool attached = false;
    for (auto& slot : header_->listenerPids) {
        std::int32_t empty = 0;
        if (slot.compare_exchange_strong(empty, static_cast<std::int32_t>(::getpid()))) {
            attached = true;
            break;
        }
    }
    CountListeners();
    ::flock(fd_, LOCK_UN);
    return attached;
}

void CDebugRing::Detach() {
    std::lock_guard threads(attachLock_);
    ::flock(fd_, LOCK_EX);
    std::int32_t self = static_cast<std::int32_t>(::getpid());
    for (auto& slot : header_->listenerPids) {
        std::int32_t expected = self;
        if (slot.compare_exchange_strong(expected, 0)) break;
    }
    CountListeners();
    ::flock(fd_, LOCK_UN);
}

bool CDebugRing::PublishedAt(std::uint64_t position) const {
    const std::uint64_t head = HeaderAt(data_, position)->load(std::memory_order_acquire);
    return static_cast<std::uint32_t>(head >> 32) == PositionTag(position) &&
           static_cast<std::uint32_t>(head) <= kLongestLine;
}

void CDebugRing::SkipUnpublished(std::uint64_t& position, std::uint64_t& lost) const {
    const std::uint64_t end = WritePosition();
    do {
        position += 8;
        lost += 8;
    } while (position < end && !PublishedAt(position));
}

void CDebugRing::Read(std::uint64_t& position, std::vector<std::string>& lines, std::uint64_t& lost) const {
    while (true) {
        const std::uint64_t end = WritePosition();
        if (position >= end) return;
        if (end - position > kDataBytes) {
            // Lapped: what lay there is gone. Records do not start at every 8 bytes; the next
            // published header past the new position is where reading goes on.
            const std::uint64_t skipTo = end - kDataBytes / 2;
            lost += skipTo - position;
            position = skipTo;
            if (!PublishedAt(position)) SkipUnpublished(position, lost);
            continue;
        }
        if (!PublishedAt(position)) return;  // not yet published
        const auto length = static_cast<std::uint32_t>(HeaderAt(data_, position)->load(std::memory_order_acquire));
        std::string line(length, '\0');
        CopyOut(position + kRecordHeader, line.data(), length);
        // A writer that lapped us while we copied may have changed the bytes.
        if (WritePosition() - position > kDataBytes) continue;
        lines.push_back(std::move(line));
        position += kRecordHeader + Padded(length);
    }
}

}  // namespace zep::debugring
