#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "zep/handle.h"

namespace zep {
namespace {

// Handles are small multiples of 4, as the device's were; 0 and -1 are never given out.
class CHandleTable {
public:
    HANDLE Insert(std::shared_ptr<CKernelObject> object) {
        std::lock_guard lock(mutex_);
        next_ += 4;
        if (next_ == 0 || next_ == static_cast<std::uintptr_t>(-1) - 3) next_ = 4;
        while (objects_.count(next_)) next_ += 4;
        objects_.emplace(next_, std::move(object));
        return reinterpret_cast<HANDLE>(next_);
    }
    std::shared_ptr<CKernelObject> Lookup(HANDLE handle) {
        std::shared_lock lock(mutex_);  // every read and write looks up its handle: many at once
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == objects_.end() ? nullptr : it->second;
    }
    std::shared_ptr<CKernelObject> Remove(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    std::shared_mutex mutex_;
    std::uintptr_t next_ = 0x100;
    std::unordered_map<std::uintptr_t, std::shared_ptr<CKernelObject>> objects_;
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
