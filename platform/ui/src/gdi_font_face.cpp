// Faces of DejaVu Sans through FreeType, shared by every font of one size and style.
#include "gdi_font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <tuple>

#include "zep/winerror.h"

namespace zep::gdi {
namespace {

// Hands out font faces by height, weight and slant and renders their glyphs on demand. Get looks
// in a cache that lasts as long as the process and, on a miss, opens the font file and works out
// the metrics. GlyphOf fills each face's own glyph table. One mutex covers both: Get takes it
// itself, while GlyphOf relies on ForEachGlyph holding it.
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr LONG kMaxHeight = 512;  // pixels; larger requests are clamped

const char* FileOf(bool bold, bool italic) {
    if (bold) return italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf";
    return italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf";
}

// Initialised once; a failure is remembered as null and not tried again, so Get then fails too.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) made = nullptr;
        return made;
    }();
    return library;
}

struct FaceCache {
    std::map<std::tuple<LONG, bool, bool>, std::shared_ptr<CFontFace>> faces;
};

}  // namespace

std::mutex& CFontFace::Mutex() {
    static auto* mutex = new std::mutex;  // lives until exit
    return *mutex;
}

std::shared_ptr<CFontFace> CFontFace::Get(LONG heightValue, bool bold, bool italic) {
    // Clamped before the key is built, so requests for 600 and 512 share one face.
    if (heightValue > kMaxHeight) heightValue = kMaxHeight;
    if (heightValue < -kMaxHeight) heightValue = -kMaxHeight;
    if (heightValue == 0) heightValue = -1;
    static auto* cache = new FaceCache;  // lives until exit
    // Held through the load, so two threads asking for the same face do not open it twice.
    std::lock_guard lock(Mutex());
    auto key = std::make_tuple(heightValue, bold, italic);
    if (auto it = cache->faces.find(key); it != cache->faces.end()) return it->second;

    FT_Library library = Library();
    FT_Face face = nullptr;
    std::string path = std::string(kFontFolder) + FileOf(bold, italic);
    if (!library || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        // Nothing is cached on failure, so a later call tries the file again.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::shared_ptr<CFontFace> made(new CFontFace);
    made->face_ = face;
    made->bold_ = bold;
    made->italic_ = italic;
    // A positive height is the cell (ascent + descent), a negative one the character's em.
    const double ascender = face->ascender, descender = -face->descender, units = face->units_per_EM;
    // With 2000 units per em, ascender 1800 and descender 600, a height of 24 or of -20 both give
    // em 20, ascent 18 and descent 6.
    double em = heightValue < 0 ? -heightValue : heightValue * units / (ascender + descender);
    if (heightValue > 0) {
        made->ascent_ = static_cast<int>(std::lround(heightValue * ascender / (ascender + descender)));
        // The remainder, so that ascent and descent add up to the requested height despite
        // rounding.
        made->descent_ = heightValue - made->ascent_;
    } else {
        made->ascent_ = static_cast<int>(std::lround(em * ascender / units));
        made->descent_ = static_cast<int>(std::lround(em * descender / units));
    }
    made->em_ = static_cast<int>(std::lround(em));
    // FreeType takes the size in 64ths of a point, and at 72 dpi a point is a pixel.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    cache->faces.emplace(key, made);
    return made;
}

CFontFace::~CFontFace() {
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

const Glyph& CFontFace::GlyphOf(char32_t c) {
    auto& slot = glyphs_[c];
    if (slot) return *slot;
    // Stored before loading, so a character that fails stays an empty glyph with advance 0 and is
    // not retried.
    slot = std::make_unique<Glyph>();
    auto face = static_cast<FT_Face>(face_);
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return *slot;
    FT_GlyphSlot g = face->glyph;
    // Rounds 64ths to whole pixels: 600 becomes 9, 610 becomes 10.
    slot->advance = static_cast<int>((g->advance.x + 32) >> 6);
    slot->left = g->bitmap_left;
    slot->top = g->bitmap_top;
    const FT_Bitmap& bitmap = g->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return *slot;
    slot->width = static_cast<int>(bitmap.width);
    slot->height = static_cast<int>(bitmap.rows);
    // Copied because FreeType reuses its slot for the next character; rows are packed here,
    // whereas the source rows are pitch bytes apart.
    slot->coverage.resize(static_cast<std::size_t>(slot->width) * slot->height);
    for (int y = 0; y < slot->height; ++y)
        for (int x = 0; x < slot->width; ++x)
            slot->coverage[static_cast<std::size_t>(y) * slot->width + x] =
                bitmap.buffer[static_cast<std::ptrdiff_t>(y) * bitmap.pitch + x];
    return *slot;
}

}  // namespace zep::gdi
