#include "base_folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace zep::detail {
namespace {

// Per thread, so that no lock is taken per open and a forked child (which keeps only the
// forking thread) inherits a consistent cache; the descriptors are close-on-exec.
struct BaseFolderCache {
    std::uint32_t generation = ~0u;
    std::shared_ptr<const std::vector<DeviceMount>> mounts;  // held, so its address is not reused
    std::vector<std::pair<std::string, std::shared_ptr<const CBaseFolder>>> folders;
    ~BaseFolderCache();
};
thread_local BaseFolderCache t_cache;
// Set once the thread's cache is destroyed: an open made later by an exit handler or a
// static's destructor opens its folder afresh.
thread_local bool t_cacheGone = false;
BaseFolderCache::~BaseFolderCache() { t_cacheGone = true; }

// Kernels or sandboxes without openat2 open by path as before.
std::atomic<bool> g_noOpenat2{false};

std::shared_ptr<const CBaseFolder> OpenFolder(const std::string& realPath) {
    int fd = ::open(realPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_shared<const CBaseFolder>(fd);
}

}  // namespace

std::shared_ptr<const CBaseFolder> BaseFolder(const std::string& realPath,
                                              const std::shared_ptr<const std::vector<DeviceMount>>& mounts) {
    if (t_cacheGone) return OpenFolder(realPath);
    const std::uint32_t generation = DeviceRootGeneration();
    if (t_cache.generation != generation || t_cache.mounts != mounts) {
        t_cache.folders.clear();
        t_cache.generation = generation;
        t_cache.mounts = mounts;
    }
    for (const auto& [path, folder] : t_cache.folders)
        if (path == realPath) return folder;
    auto folder = OpenFolder(realPath);
    if (folder) t_cache.folders.emplace_back(realPath, folder);
    return folder;
}

bool RenewBaseFolder(const std::string& realPath, std::shared_ptr<const CBaseFolder>& folder) {
    const int saved = errno;
    struct stat held, now;
    bool renewed = false;
    if (::fstat(folder->Fd(), &held) == 0 &&
        (::stat(realPath.c_str(), &now) != 0 || held.st_dev != now.st_dev || held.st_ino != now.st_ino)) {
        if (auto fresh = OpenFolder(realPath)) {
            if (!t_cacheGone) {
                for (auto& [path, cached] : t_cache.folders)
                    if (path == realPath) cached = fresh;
            }
            folder = std::move(fresh);
            renewed = true;
        }
    }
    errno = saved;
    return renewed;
}

int OpenBeneath(const CBaseFolder& folder, const std::string& relative, int flags, mode_t mode,
                bool noSymlinks) {
    int fd;
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how = {};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (noSymlinks ? RESOLVE_NO_SYMLINKS : 0);
        do {
            fd = static_cast<int>(::syscall(SYS_openat2, folder.Fd(), relative.c_str(), &how, sizeof how));
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != ENOSYS) return fd;
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    do {
        fd = ::openat(folder.Fd(), relative.c_str(), flags | (noSymlinks ? O_NOFOLLOW : 0), mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace zep::detail
