// Icons and bitmaps beside a description: PNG (through libpng) or uncompressed BMP of 8, 24 or
// 32 bits, decoded at build time into 32-bit ARGB rows from the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zep::rc {

struct ImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> argb;  // 0xAARRGGBB
};

// false with error set when the file cannot be read or is not a supported image.
bool ReadImageFile(const std::string& path, ImageData* out, std::string* error);

}  // namespace zep::rc
