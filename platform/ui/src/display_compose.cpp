// The device's screen, composed from the surfaces of the visible top-level windows of every
// live process in the device's z-order.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "device_windows.h"
#include "display_surface.h"
#include "zep/device.h"
#include "zep/display.h"
#include "zep/paint.h"

namespace zep::ui {
namespace {

// Copies one window's surface onto the screen at its rectangle; a window whose surface is
// missing or malformed (never painted, or gone meanwhile) shows nothing.
void ComposeWindow(const std::string& root, const WindowRecord& record, ImagePixels* screen) {
    int fd = ::open(SurfacePath(root, record.hwnd).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat info {};
    SurfaceHeader header{};
    bool ok = ::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= sizeof header &&
              ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
              header.magic == kSurfaceMagic && header.hwnd == record.hwnd && header.width <= kMaxSurfaceSide &&
              header.height <= kMaxSurfaceSide &&
              static_cast<std::size_t>(info.st_size) ==
                  sizeof header + std::size_t{header.width} * header.height * 4;
    void* map = ok ? ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED) return;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(map) + sizeof header);
    // In 64 bits: a rectangle far off the screen must not overflow.
    const long long left = record.left, top = record.top;
    const long long width = std::min<long long>(header.width, static_cast<long long>(record.right) - left);
    const long long height = std::min<long long>(header.height, static_cast<long long>(record.bottom) - top);
    const long long screenW = screen->width, screenH = screen->height;
    const long long x0 = std::max(0LL, -left), x1 = std::min(width, screenW - left);
    for (long long y = std::max(0LL, -top); x1 > x0 && y < height && top + y < screenH; ++y)
        std::memcpy(&screen->argb[static_cast<std::size_t>((top + y) * screenW + left + x0)],
                    &pixels[static_cast<std::size_t>(y * header.width + x0)], static_cast<std::size_t>(x1 - x0) * 4);
    ::munmap(map, static_cast<std::size_t>(info.st_size));
}

}  // namespace
}  // namespace zep::ui

namespace zep {

bool CaptureScreen(ImagePixels* out) {
    if (!out) return false;
    const DisplayProfile& profile = CurrentDisplayProfile();
    out->width = static_cast<std::uint32_t>(profile.width);
    out->height = static_cast<std::uint32_t>(profile.height);
    out->argb.assign(static_cast<std::size_t>(profile.width) * profile.height, 0xFF000080u);  // the desktop
    std::vector<ui::WindowRecord> windows = ui::DeviceWindowRecords();
    std::erase_if(windows, [](const ui::WindowRecord& r) { return !(r.style & WS_VISIBLE); });
    // Back to front: plain windows by their stamps, then topmost ones by theirs.
    std::sort(windows.begin(), windows.end(), [](const ui::WindowRecord& a, const ui::WindowRecord& b) {
        bool aTop = (a.exStyle & WS_EX_TOPMOST) != 0, bTop = (b.exStyle & WS_EX_TOPMOST) != 0;
        if (aTop != bTop) return !aTop;
        return a.zOrder < b.zOrder;
    });
    std::string root = DeviceRoot();
    for (const auto& record : windows) ui::ComposeWindow(root, record, out);
    return true;
}

}  // namespace zep
