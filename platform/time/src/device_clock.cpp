// The device clock offset: 8 bytes in "\.zep\clock", mapped shared by every process of the device,
// so a move by the device tool is seen by the next clock read without a system call.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "zep/device.h"
#include "zep/timeapi.h"

namespace {

struct ClockRecord {
    std::int64_t offsetMs;
};
static_assert(sizeof(ClockRecord) == 8);

// How often a process looks again for a clock file that was missing.
constexpr std::int64_t kRetryMissingMs = 1000;

std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

struct ClockState {
    std::mutex mutex;  // for a change of the mapping; reads of a mapped clock take no lock
    std::atomic<ClockRecord*> record{nullptr};  // the current device's, or nullptr while missing
    std::atomic<unsigned> generation{~0u};      // the device root it belongs to
    std::int64_t lastTryMs = 0;
};

ClockState& State() {
    static ClockState* state = new ClockState;  // lives until exit, after every static
    return *state;
}

ClockRecord* MapClockFile(const std::string& root, bool create) {
    std::string path = root + "/.zep/clock";
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(ClockRecord)) &&
                                  ::ftruncate(fd, sizeof(ClockRecord)) != 0)) {
        ::close(fd);
        return nullptr;
    }
    void* view = ::mmap(nullptr, sizeof(ClockRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return view == MAP_FAILED ? nullptr : static_cast<ClockRecord*>(view);
}

// The mapping of the current device's clock file (nullptr: none). A mapping of a device the process
// no longer points at stays mapped, as another thread may still read it.
ClockRecord* CurrentRecord(bool create) {
    auto& state = State();
    unsigned generation = zep::DeviceRootGeneration();
    ClockRecord* record = state.record.load(std::memory_order_acquire);
    if (record && state.generation.load(std::memory_order_acquire) == generation) return record;
    std::lock_guard lock(state.mutex);
    if (state.generation.load() != generation) {
        state.record.store(nullptr);
        state.generation.store(generation);
        state.lastTryMs = 0;
    }
    record = state.record.load();
    if (record) return record;
    std::int64_t now = MonotonicMs();
    if (!create && state.lastTryMs != 0 && now - state.lastTryMs < kRetryMissingMs) return nullptr;
    state.lastTryMs = now;
    record = MapClockFile(create ? zep::DeviceRoot() : zep::DeviceRootIfAny(), create);
    state.record.store(record, std::memory_order_release);
    return record;
}

}  // namespace

namespace zep {

std::int64_t DeviceClockOffsetMs() {
    ClockRecord* record = CurrentRecord(false);
    if (!record) return 0;
    return std::atomic_ref<std::int64_t>(record->offsetMs).load(std::memory_order_relaxed);
}

bool SetDeviceClockOffsetMs(std::int64_t offsetMs) {
    ClockRecord* record = CurrentRecord(true);
    if (!record) return false;
    std::atomic_ref<std::int64_t>(record->offsetMs).store(offsetMs, std::memory_order_relaxed);
    return true;
}

std::int64_t DeviceNowUnixMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000 + DeviceClockOffsetMs();
}

}  // namespace zep
