// PNG files of images (the presenters' screenshots), through libpng.
#pragma once

#include <string>

#include "zep/resource.h"

namespace zep {

// Writes 0xAARRGGBB pixels as an 8-bit RGBA PNG (replacing the file); false with the last error
// set (ERROR_INVALID_PARAMETER for an empty image, else the write's).
ZEPPLAT_API bool WritePngFile(const std::string& hostPath, const ImagePixels& image);
// Reads an 8-bit RGB or RGBA PNG back; false (ERROR_INVALID_DATA) for anything else.
ZEPPLAT_API bool ReadPngFile(const std::string& hostPath, ImagePixels* image);

}  // namespace zep
