// The HTML viewer's drawing interface: litehtml's fonts, text and boxes drawn with the layer's GDI.
#include "html_container.h"

#include <algorithm>

#include "zep/display.h"
#include "zep/text.h"

namespace zep::ui {
namespace {

// Carries out litehtml's callbacks with GDI calls. create_font stores a GDI font in fonts_ under a
// number, which text_width and draw_text later look up; delete_font or the destructor releases it.
// Measuring selects the font into the container's own memory DC, while drawing goes to the DC that
// comes with each call. Backgrounds, borders, square markers and text decorations go through Fill
// as solid rectangles, and a colour's alpha is dropped on the way to a COLORREF. The layout size
// reported is the one last given to SetViewSize, zero until then.
COLORREF ColorOf(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// Right and bottom are exclusive: x 10 with width 5 gives a right of 15 and covers pixels 10 to
// 14.
RECT RectOf(const litehtml::position& p) { return {p.x, p.y, p.x + p.width, p.y + p.height}; }

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    // Empty or inverted boxes stop here, before a brush is made for them.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

// If no DC can be made, measureDc_ stays null and Usable reports false; create_font and text_width
// then return 0.
CHtmlContainer::CHtmlContainer() : measureDc_(CreateCompatibleDC(nullptr)) {}

CHtmlContainer::~CHtmlContainer() {
    // None of these fonts is still selected in measureDc_, because each measurement puts the
    // previous font back.
    for (auto& [id, font] : fonts_) DeleteObject(font.handle);
    if (measureDc_) DeleteDC(measureDc_);
}

// Ignores the face name asked for. Returns 0 on failure, which no font can have as its number
// since nextFont_ starts at 1, so later calls with 0 find nothing and do nothing.
litehtml::uint_ptr CHtmlContainer::create_font(const litehtml::tchar_t*, int size, int weight,
                                               litehtml::font_style italic, unsigned int decoration,
                                               litehtml::font_metrics* fm) {
    LOGFONTW lf{};
    // In GDI a negative height asks for the em size rather than the cell height, which matches a
    // CSS font size: 16 becomes -16. The clamp also keeps out 0, which would mean a default size.
    lf.lfHeight = -std::clamp(size, 1, 256);
    // There are two weights: 600 and above is bold, so 500 still comes out normal.
    lf.lfWeight = weight >= 600 ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic == litehtml::fontStyleItalic ? 1 : 0;
    lf.lfUnderline = (decoration & litehtml::font_decoration_underline) ? 1 : 0;
    lf.lfStrikeOut = (decoration & litehtml::font_decoration_linethrough) ? 1 : 0;
    HFONT handle = CreateFontIndirectW(&lf);
    // A font that cannot be measured is of no use to the layout, so it is released here before it
    // would enter fonts_.
    if (!handle || !measureDc_) {
        if (handle) DeleteObject(handle);
        return 0;
    }
    TEXTMETRICW tm{};
    HGDIOBJ previous = SelectObject(measureDc_, handle);
    GetTextMetricsW(measureDc_, &tm);
    SIZE x{};
    GetTextExtentPoint32W(measureDc_, u"x", 1, &x);
    // The font must leave the DC again so that delete_font can delete it while it is not selected.
    SelectObject(measureDc_, previous);
    // The caller may pass no metrics. A height of 19 with 3 of leading makes an em of 16 and an
    // x_height of 8.
    if (fm) {
        fm->ascent = tm.tmAscent;
        fm->descent = tm.tmDescent;
        fm->height = tm.tmHeight;
        // The glyph box of "x" is not measured; half the em is close for DejaVu Sans.
        fm->x_height = std::max<int>(1, (tm.tmHeight - tm.tmInternalLeading) / 2);
        // Decorated text needs its spaces drawn too, or the line would break between words.
        fm->draw_spaces = lf.lfUnderline || lf.lfStrikeOut;
    }
    // Numbers are not reused after delete_font, so an old one cannot reach a newer font.
    litehtml::uint_ptr id = nextFont_++;
    fonts_[id] = {handle, static_cast<int>(tm.tmAscent), lf.lfUnderline != 0, lf.lfStrikeOut != 0};
    return id;
}

void CHtmlContainer::delete_font(litehtml::uint_ptr font) {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) return;
    DeleteObject(it->second.handle);
    fonts_.erase(it);
}

int CHtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
    auto it = fonts_.find(font);
    if (it == fonts_.end() || !text || !measureDc_) return 0;
    std::u16string wide = Utf8ToWide(text);
    HGDIOBJ previous = SelectObject(measureDc_, it->second.handle);
    SIZE size{};
    // The length is that of the converted UTF-16 text, not the byte count of the UTF-8 input.
    GetTextExtentPoint32W(measureDc_, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(measureDc_, previous);
    return size.cx;
}

void CHtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                               litehtml::web_color color, const litehtml::position& pos) {
    auto it = fonts_.find(font);
    if (it == fonts_.end() || !text) return;
    HDC dc = reinterpret_cast<HDC>(hdc);
    std::u16string wide = Utf8ToWide(text);
    HGDIOBJ previous = SelectObject(dc, it->second.handle);
    SetTextColor(dc, ColorOf(color));
    // A transparent mode keeps the background already painted under the run. The mode and the text
    // colour stay set on the DC afterwards; just the font is restored.
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, pos.x, pos.y, 0, nullptr, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    SelectObject(dc, previous);
    // The layer's text has no decorations of its own: a line under (or through) the run.
    const int thickness = std::max(1, ScaleToDisplay(1));
    if (it->second.underline) {
        // The line starts one thickness below the baseline: with pos.y 10, ascent 12 and thickness
        // 1 it lies at 23. Its length is the width the layout gave the run.
        int y = pos.y + it->second.ascent + thickness;
        Fill(dc, {pos.x, y, pos.x + pos.width, y + thickness}, ColorOf(color));
    }
    if (it->second.strikeOut) {
        // Two thirds of the ascent down from the top, roughly the middle of small letters: pos.y
        // 10 and ascent 12 give 18.
        int y = pos.y + it->second.ascent * 2 / 3;
        Fill(dc, {pos.x, y, pos.x + pos.width, y + thickness}, ColorOf(color));
    }
}

// A point is 1/72 inch, so 12 pt at 96 dpi is 16 px. Multiplying first loses less to integer
// division: 10 pt gives 13.
int CHtmlContainer::pt_to_px(int pt) const { return pt * CurrentDisplayProfile().dpi / 72; }

int CHtmlContainer::get_default_font_size() const {
    // The size of the screen's own font (the stock system font).
    return ScaleToDisplay(11);
}

void CHtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    const litehtml::position& p = marker.pos;
    const COLORREF color = ColorOf(marker.color);
    switch (marker.marker_type) {
    case litehtml::list_style_type_square:
        Fill(dc, RectOf(p), color);
        break;
    case litehtml::list_style_type_disc:
    case litehtml::list_style_type_circle: {
        // Row by row: a filled disc, or only its rim.
        const double r = std::min(p.width, p.height) / 2.0;
        const double cx = p.x + p.width / 2.0, cy = p.y + p.height / 2.0;
        for (int y = p.y; y < p.y + p.height; ++y) {
            for (int x = p.x; x < p.x + p.width; ++x) {
                // Distances run from pixel centres, hence the 0.5. In a 5 by 5 box r is 2.5 and r
                // * r is 6.25: the corner pixel has d2 = 8 and stays out, its neighbour has 5 and
                // is drawn.
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
                bool inside = d2 <= r * r;
                // The rim is one pixel thick. In the same box the inner bound is 1.5 squared,
                // 2.25, so a pixel with d2 = 2 stays open and one with 4 is drawn.
                if (marker.marker_type == litehtml::list_style_type_circle) inside = inside && d2 >= (r - 1) * (r - 1);
                if (inside) SetPixel(dc, x, y, color);
            }
        }
        break;
    }
    default:  // numbered markers are drawn as text by the library
        break;
    }
}

void CHtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    // Fully transparent is the default for boxes without a background; any other alpha is painted
    // as a solid colour.
    if (bg.color.alpha == 0) return;
    Fill(reinterpret_cast<HDC>(hdc), RectOf(bg.clip_box), ColorOf(bg.color));
}

void CHtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& drawPos, bool) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    // A border needs both a width and a style that shows. Each style that passes is drawn as a
    // plain solid bar.
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    const RECT box = RectOf(drawPos);
    if (visible(borders.top)) Fill(dc, {box.left, box.top, box.right, box.top + borders.top.width}, ColorOf(borders.top.color));
    if (visible(borders.bottom))
        Fill(dc, {box.left, box.bottom - borders.bottom.width, box.right, box.bottom}, ColorOf(borders.bottom.color));
    // The sides are painted after top and bottom and over the full height, so the corners take the
    // side colours.
    if (visible(borders.left))
        Fill(dc, {box.left, box.top, box.left + borders.left.width, box.bottom}, ColorOf(borders.left.color));
    if (visible(borders.right))
        Fill(dc, {box.right - borders.right.width, box.top, box.right, box.bottom}, ColorOf(borders.right.color));
}

void CHtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_none) return;
    std::u16string wide = Utf8ToWide(text);
    bool wordStart = true;
    for (char16_t& c : wide) {
        // Capitalizing raises the letter at the start and after each space and leaves the others
        // as they are: "two-part name" becomes "Two-part Name".
        if (tt == litehtml::text_transform_uppercase || (tt == litehtml::text_transform_capitalize && wordStart))
            c = WideToUpper(c);
        else if (tt == litehtml::text_transform_lowercase)
            c = WideToLower(c);
        wordStart = c == u' ';
    }
    text = WideToUtf8(wide);
}

void CHtmlContainer::get_client_rect(litehtml::position& client) const {
    client.x = 0;
    client.y = 0;
    client.width = viewWidth_;
    client.height = viewHeight_;
}

void CHtmlContainer::get_media_features(litehtml::media_features& media) const {
    const DisplayProfile& profile = CurrentDisplayProfile();
    media.type = litehtml::media_type_screen;
    media.width = viewWidth_;
    media.height = viewHeight_;
    // Device sizes are the whole display's, while width and height above are the view's, so the
    // two kinds of media query can differ.
    media.device_width = profile.width;
    media.device_height = profile.height;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    // The same dpi that pt_to_px uses, so resolution queries agree with the font sizes.
    media.resolution = profile.dpi;
}

void CHtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    // The answer is fixed, whatever language the page itself declares.
    language = "en";
    culture.clear();
}

}  // namespace zep::ui
