#include <atomic>
#include <mutex>
#include <unordered_map>

#include "zep/handle.h"

namespace zep {
namespace {

// Handles are small multiples of 4, as the device's were; 0 and -1 are never given out. The
// table is split into shards by handle value, each with its own lock, so that the threads of a
// busy process (every read and write looks its handle up; every open and close changes the
// table) rarely meet on one lock.
class CHandleTable {
public:
    HANDLE Insert(std::shared_ptr<CKernelObject> object) {
        while (true) {
            std::uintptr_t value = next_.fetch_add(4, std::memory_order_relaxed);
            if (value == 0 || value >= static_cast<std::uintptr_t>(-1) - 3) continue;  // after a wrap
            Shard& shard = ShardOf(value);
            std::lock_guard lock(shard.mutex);
            if (shard.objects.count(value)) continue;  // still open from the last round
            shard.objects.emplace(value, std::move(object));
            return reinterpret_cast<HANDLE>(value);
        }
    }
    std::shared_ptr<CKernelObject> Lookup(HANDLE handle) {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        Shard& shard = ShardOf(value);
        std::lock_guard lock(shard.mutex);
        auto it = shard.objects.find(value);
        return it == shard.objects.end() ? nullptr : it->second;
    }
    std::shared_ptr<CKernelObject> Remove(HANDLE handle) {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        Shard& shard = ShardOf(value);
        std::lock_guard lock(shard.mutex);
        auto it = shard.objects.find(value);
        if (it == shard.objects.end()) return nullptr;
        auto object = std::move(it->second);
        shard.objects.erase(it);
        return object;
    }

private:
    static constexpr std::size_t kShards = 16;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::uintptr_t, std::shared_ptr<CKernelObject>> objects;
    };
    Shard& ShardOf(std::uintptr_t value) { return shards_[(value >> 2) % kShards]; }

    std::atomic<std::uintptr_t> next_{0x104};
    Shard shards_[kShards];
};

CHandleTable& Table() {
    static CHandleTable* table = new CHandleTable;  // lives until exit, after every static
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<CKernelObject> object) {
    return Table().Insert(std::move(object));
}

std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle) {
    auto object = Table().Lookup(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<CKernelObject> RemoveHandle(HANDLE handle) {
    auto object = Table().Remove(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace zep

extern "C" BOOL CloseHandle(HANDLE handle) {
    // The object's destructor does the kind-specific close (a file's share entry, a named
    // object's last-close bookkeeping); it runs here unless another thread still uses it.
    return zep::RemoveHandle(handle) ? TRUE : FALSE;
}
