#include "zep/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "zep/winerror.h"

namespace zep {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp: nothing of the caller's lives across it.
bool WriteImage(png_structp png, png_infop info, std::FILE* file, const ImagePixels& image, png_byte* row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint32_t p = image.argb[std::size_t{y} * image.width + x];
            row[x * 4] = static_cast<png_byte>(p >> 16);
            row[x * 4 + 1] = static_cast<png_byte>(p >> 8);
            row[x * 4 + 2] = static_cast<png_byte>(p);
            row[x * 4 + 3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

bool ReadImage(png_structp png, png_infop info, std::FILE* file, ImagePixels* image, std::vector<png_byte>* row) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    int type = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) ||
        width == 0 || height == 0 || width > 8192 || height > 8192 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return false;
    const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    row->resize(std::size_t{width} * channels);
    image->width = width;
    image->height = height;
    image->argb.assign(std::size_t{width} * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row->data(), nullptr);
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte* p = &(*row)[std::size_t{x} * channels];
            std::uint32_t alpha = channels == 4 ? p[3] : 0xFF;
            image->argb[std::size_t{y} * width + x] =
                (alpha << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    return true;
}

}  // namespace

bool WritePngFile(const std::string& hostPath, const ImagePixels& image) {
    if (image.width == 0 || image.height == 0 || image.argb.size() != std::size_t{image.width} * image.height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string temp = hostPath + ".tmp";
    UniqueFile file(std::fopen(temp.c_str(), "wb"));
    if (!file) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(std::size_t{image.width} * 4);
    bool ok = png && info && WriteImage(png, info, file.get(), image, row.data());
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = ok && std::fflush(file.get()) == 0;
    file.reset();
    if (!ok || std::rename(temp.c_str(), hostPath.c_str()) != 0) {
        std::remove(temp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool ReadPngFile(const std::string& hostPath, ImagePixels* image) {
    UniqueFile file(std::fopen(hostPath.c_str(), "rb"));
    if (!file || !image) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row;
    bool ok = png && info && ReadImage(png, info, file.get(), image, &row);
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    if (!ok) SetLastError(ERROR_INVALID_DATA);
    return ok;
}

}  // namespace zep
