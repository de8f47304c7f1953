/*
 * Decodes an image file into top-down rows of 0xAARRGGBB words, choosing the decoder by the file
 * name's ending. PNG files go through libpng's simplified API, and BMP files are parsed by hand
 * from a copy in memory. Both decoders pass the sides through SidesFit before they allocate
 * pixels, so a header cannot ask for an arbitrarily large buffer.
 */
#include "image_files.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "zep/resource_format.h"

namespace zep::rc {
namespace {

// Only the text is lowered, so the suffix must be given in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

// Takes 64-bit values so that the height of a BMP can be negated before the check without
// overflow.
bool SidesFit(std::uint64_t width, std::uint64_t height, std::string* error) {
    if (width == 0 || height == 0 || width > rsrc::kMaxImageSide || height > rsrc::kMaxImageSide) {
        *error = "image sides must be 1 to " + std::to_string(rsrc::kMaxImageSide);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, ImageData* out, std::string* error) {
    png_image image;
    // libpng expects the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = std::string("PNG: ") + image.message;
        return false;
    }
    if (!SidesFit(image.width, image.height, error)) {
        // After a successful begin the image holds libpng's own state, which has to be released
        // when the read is not finished.
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    out->width = image.width;
    out->height = image.height;
    out->argb.assign(std::size_t{image.width} * image.height, 0);
    // The row stride of 0 means tightly packed rows, which matches a buffer of width * height
    // words. No background and no colour map are needed for this format.
    if (!png_image_finish_read(&image, nullptr, out->argb.data(), 0, nullptr)) {
        *error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// Reads little-endian by starting at the highest byte: 34 12 gives 0x1234. The caller must have
// checked that the range lies inside the buffer.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

bool ReadBmp(const std::string& path, ImageData* out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        *error = "cannot read";
        return false;
    }
    // 54 is the 14-byte file header plus the 40-byte info header, so the fixed offsets read below
    // exist.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        *error = "BMP: not a bitmap file";
        return false;
    }
    std::uint32_t pixelsAt = Le(b, 10, 4);
    std::uint32_t infoSize = Le(b, 14, 4);
    auto width = static_cast<std::int32_t>(Le(b, 18, 4));
    auto height = static_cast<std::int32_t>(Le(b, 22, 4));
    std::uint32_t bits = Le(b, 28, 2);
    std::uint32_t compression = Le(b, 30, 4);
    std::uint32_t colours = Le(b, 46, 4);
    // A negative height marks rows stored from the top; otherwise the bottom row comes first.
    bool topDown = height < 0;
    // Widened before negation, because -2147483648 has no positive 32-bit counterpart.
    std::uint64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
    if (width <= 0 || !SidesFit(static_cast<std::uint64_t>(width), rows, error)) return false;
    // BI_RGB, or BI_BITFIELDS for 32 bits (the usual masks).
    if (infoSize < 40 || (compression != 0 && !(compression == 3 && bits == 32)) ||
        (bits != 8 && bits != 24 && bits != 32)) {
        *error = "BMP: only uncompressed 8, 24 and 32 bits are supported";
        return false;
    }
    std::size_t paletteAt = 14 + infoSize;
    // A count of 0 in the header stands for the full palette.
    if (bits == 8 && colours == 0) colours = 256;
    // Rows in the file are padded to four bytes: 5 pixels of 24 bits take 15 bytes and a stride of
    // 16.
    std::size_t stride = (static_cast<std::size_t>(width) * bits / 8 + 3) / 4 * 4;
    // The start is compared first, so the subtraction after it cannot wrap below zero.
    if (pixelsAt > b.size() || stride * rows > b.size() - pixelsAt ||
        (bits == 8 && (colours > 256 || paletteAt + colours * 4 > b.size()))) {
        *error = "BMP: file cut short";
        return false;
    }
    out->width = static_cast<std::uint32_t>(width);
    out->height = static_cast<std::uint32_t>(rows);
    out->argb.assign(std::size_t{out->width} * out->height, 0);
    for (std::uint64_t y = 0; y < rows; ++y) {
        // With three rows stored from the bottom, output row 0 is read from file row 2.
        std::size_t row = pixelsAt + stride * (topDown ? y : rows - 1 - y);
        for (std::uint32_t x = 0; x < out->width; ++x) {
            std::uint32_t pixel;
            if (bits == 8) {
                std::uint32_t index = b[row + x];
                // A palette may hold fewer than 256 entries, so a byte can point past it.
                if (index >= colours) {
                    *error = "BMP: colour index outside the palette";
                    return false;
                }
                // The entry's fourth byte is dropped and full opacity put in its place.
                pixel = 0xFF000000u | (Le(b, paletteAt + index * 4, 4) & 0xFFFFFFu);
            } else if (bits == 24) {
                // The file holds blue, green, red, which read little-endian give 0xRRGGBB.
                pixel = 0xFF000000u | Le(b, row + x * 3, 3);
            } else {
                pixel = Le(b, row + x * 4, 4);
                if (compression == 0) pixel |= 0xFF000000u;  // plain 32-bit bitmaps carry no alpha
            }
            out->argb[y * out->width + x] = pixel;
        }
    }
    return true;
}

}  // namespace

bool ReadImageFile(const std::string& path, ImageData* out, std::string* error) {
    if (EndsWithNoCase(path, ".png")) return ReadPng(path, out, error);
    if (EndsWithNoCase(path, ".bmp")) return ReadBmp(path, out, error);
    *error = "images are .png or .bmp files";
    return false;
}

}  // namespace zep::rc
