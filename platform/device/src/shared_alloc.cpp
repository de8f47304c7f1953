// Committed memory of the calling process, page-granular as the device's was.
#include <sys/mman.h>

#include <mutex>
#include <unordered_map>

#include "zep/apiset.h"
#include "zep/winerror.h"

namespace {

// The sizes of the blocks, so that a release needs only the address.
class CBlockSizes {
public:
    void Add(void* block, std::size_t size) {
        std::lock_guard lock(mutex_);
        sizes_[block] = size;
    }
    std::size_t Take(void* block) {
        std::lock_guard lock(mutex_);
        auto it = sizes_.find(block);
        // 0 can stand for an unknown block because CeVirtualSharedAlloc refuses a size of 0.
        if (it == sizes_.end()) return 0;
        std::size_t size = it->second;
        sizes_.erase(it);
        return size;
    }

private:
    std::mutex mutex_;
    std::unordered_map<void*, std::size_t> sizes_;
};

CBlockSizes& Blocks() {
    static CBlockSizes blocks;
    return blocks;
}

}  // namespace

extern "C" LPVOID CeVirtualSharedAlloc(LPVOID address, DWORD size, DWORD allocationType) {
    if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The kernel maps whole pages, zero-filled: with 4096-byte pages, a size of 5000 occupies two.
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        // A block whose size is not recorded could never be released, so it is unmapped again when
        // the map cannot grow.
        Blocks().Add(block, size);
    } catch (...) {
        ::munmap(block, size);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return block;
}

extern "C" BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (freeType != MEM_RELEASE || size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Taken out before the unmapping: once the address is free, another thread may be given it and
    // record a new size, which a later erase would remove. An address inside a block is not found,
    // only its start.
    std::size_t bytes = Blocks().Take(address);
    if (bytes == 0) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    ::munmap(address, bytes);
    return TRUE;
}
