// Internal: the shared-memory surface of one top-level window (see zep/paint.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zep/winuser.h"

namespace zep::ui {

inline constexpr std::uint32_t kSurfaceMagic = 0x4652535Au;  // "ZSRF"
inline constexpr int kMaxSurfaceSide = 4096;

struct SurfaceHeader {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t processId;
    std::uint64_t hwnd;
    std::uint64_t reserved;
};
static_assert(sizeof(SurfaceHeader) == 32);

// The surface file of a window: "\.zep\surfaces\<hwnd, 16 hex digits>.surface".
std::string SurfacePath(const std::string& deviceRoot, std::uint64_t hwnd);

class CWindowSurface {
public:
    // A new white surface, in place of any earlier one of the window; nullptr when it cannot be
    // made (the last error set).
    static std::shared_ptr<CWindowSurface> Create(HWND hwnd, int width, int height);
    ~CWindowSurface();
    CWindowSurface(const CWindowSurface&) = delete;
    CWindowSurface& operator=(const CWindowSurface&) = delete;

    std::uint32_t* Pixels() const { return reinterpret_cast<std::uint32_t*>(static_cast<char*>(map_) + sizeof(SurfaceHeader)); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Takes the file away (the window is gone); the pixels stay for DCs still holding them.
    void Remove();

private:
    CWindowSurface() = default;
    void* map_ = nullptr;
    std::size_t size_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string path_;
};

}  // namespace zep::ui
