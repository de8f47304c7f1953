// Internal to the layer: one face of DejaVu Sans at one size, with the glyphs it has rendered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zep/wintypes.h"

namespace zep::gdi {

struct Glyph {
    int advance = 0;  // pixels to the next glyph's origin
    int left = 0;     // bitmap's left edge from the origin
    int top = 0;      // bitmap's top edge above the baseline
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width * height, 0..255
};

class CFontFace {
public:
    // heightValue as LOGFONTW's lfHeight (never 0 here); nullptr when the font file cannot be
    // read (ERROR_FILE_NOT_FOUND).
    static std::shared_ptr<CFontFace> Get(LONG heightValue, bool bold, bool italic);

    ~CFontFace();
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int Height() const { return ascent_ + descent_; }
    int EmHeight() const { return em_; }
    bool Bold() const { return bold_; }
    bool Italic() const { return italic_; }

    // Runs f(glyph) for each character of the text (pairs of surrogates as one) while the face
    // is held; a character the font lacks draws its missing-glyph box.
    template <class F>
    void ForEachGlyph(std::u16string_view text, F&& f) {
        std::lock_guard lock(Mutex());
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            f(GlyphOf(c));
        }
    }
    int Width(std::u16string_view text) {
        int width = 0;
        ForEachGlyph(text, [&](const Glyph& g) { width += g.advance; });
        return width;
    }

private:
    CFontFace() = default;
    static std::mutex& Mutex();  // FreeType's library is not safe for threads
    const Glyph& GlyphOf(char32_t c);

    void* face_ = nullptr;  // FT_Face
    int ascent_ = 0;
    int descent_ = 0;
    int em_ = 0;
    bool bold_ = false;
    bool italic_ = false;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
};

}  // namespace zep::gdi
