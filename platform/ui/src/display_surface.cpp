/*
 * Keeps the pixels of a top-level window in a file mapped as shared memory, which other processes
 * can open by the window's handle. Create clears leftovers, fills a header and white pixels under
 * a temporary name and then renames the file into place; the painting code draws straight into the
 * mapping. The file and the mapping end separately: Remove deletes the name, while the memory
 * lasts until the last shared owner lets go.
 */
#include "display_surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "zep/device.h"
#include "zep/winerror.h"

namespace zep::ui {

std::string SurfacePath(const std::string& deviceRoot, std::uint64_t hwnd) {
    char name[40];
    // Zero-padding to 16 digits gives names the fixed length that RemoveStaleSurfaces checks for.
    std::snprintf(name, sizeof name, "%016llx.surface", static_cast<unsigned long long>(hwnd));
    return deviceRoot + "/.zep/surfaces/" + name;
}

namespace {

// Surfaces left by processes that died (a window's own go with it): removed once per device by
// the first process that makes a surface there.
void RemoveStaleSurfaces(const std::string& root) {
    static std::mutex mutex;
    static auto* swept = new std::set<std::string>;  // lives until exit
    {
        std::lock_guard lock(mutex);
        // The root is marked before the sweep, so a folder that cannot be opened is not tried
        // again by this process.
        if (!swept->insert(root).second) return;
    }
    std::string folder = root + "/.zep/surfaces";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        unsigned long long hwnd = std::strtoull(entry->d_name, &end, 16);
        // Exactly 16 hex digits and then the suffix: "." and ".." fail the first test, and a
        // ".surface.tmp" file fails the second.
        if (end != entry->d_name + 16 || std::strcmp(end, ".surface") != 0) continue;
        if (!IsWindow(reinterpret_cast<HWND>(hwnd))) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

std::shared_ptr<CWindowSurface> CWindowSurface::Create(HWND hwnd, int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // The limit bounds a surface to 4096 * 4096 * 4 bytes, 64 MiB, plus the header.
    if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string root = DeviceRoot();
    ::mkdir((root + "/.zep").c_str(), 0700);
    ::mkdir((root + "/.zep/surfaces").c_str(), 0700);
    RemoveStaleSurfaces(root);
    std::shared_ptr<CWindowSurface> surface(new CWindowSurface);
    surface->path_ = SurfacePath(root, reinterpret_cast<std::uint64_t>(hwnd));
    surface->width_ = width;
    surface->height_ = height;
    surface->size_ = sizeof(SurfaceHeader) + static_cast<std::size_t>(width) * height * 4;
    // Made under a temporary name and renamed, so a reader maps either the old surface or the
    // whole new one, never a file that shrinks under it.
    std::string temp = surface->path_ + ".tmp";
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(surface->size_)) != 0) {
        if (fd >= 0) ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* map = ::mmap(nullptr, surface->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    // The descriptor is already closed here; a mapping outlives it.
    if (map == MAP_FAILED) {
        ::unlink(temp.c_str());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    surface->map_ = map;
    SurfaceHeader header{kSurfaceMagic, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         static_cast<std::uint32_t>(::getpid()), reinterpret_cast<std::uint64_t>(hwnd), 0};
    // Header and pixels are complete before the rename makes the file visible under its real name.
    std::memcpy(map, &header, sizeof header);
    std::uint32_t* pixels = surface->Pixels();
    std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, 0xFFFFFFFFu);
    ::rename(temp.c_str(), surface->path_.c_str());
    return surface;
}

CWindowSurface::~CWindowSurface() {
    // map_ is still null when Create gave up before mapping.
    if (map_) ::munmap(map_, size_);
}

void CWindowSurface::Remove() { ::unlink(path_.c_str()); }

}  // namespace zep::ui
