// Text: metrics, extents, ExtTextOutW and DrawTextW.
#include <string>
#include <vector>

#include "gdi_raster.h"
#include "zep/winerror.h"

using namespace zep::gdi;

namespace {

// Measures and draws text with the font selected in a device context, blending glyph pixels
// straight into the context's view. The four exported calls look the context up first and fail
// when there is none. DrawTextW passes its string through Prepare and Lines, shortens it if asked
// and hands each line to DrawLine, which ExtTextOutW also uses for its single run. Callers work in
// DC coordinates; DrawLine adds the origin, so clipping and pixel writes happen in the view's
// coordinates. A negative length given to TextOf means the text runs to its terminating null.
std::u16string_view TextOf(LPCWSTR text, int length) {
    if (!text) return {};
    if (length < 0) return std::u16string_view(text);
    return std::u16string_view(text, static_cast<std::size_t>(length));
}

// Draws one line with its top left at (x, y) in DC coordinates, clipped also to limit (DC
// coordinates) when given; an opaque background fills the line's box first.
void DrawLine(const CDeviceContext& dc, int x, int y, std::u16string_view text, const RECT* limit) {
    CFontFace& face = dc.font.object->Face();
    // With no limit the rectangle is merely huge: 0x3FFFFFFF leaves room to add the origin without
    // overflowing a 32-bit LONG, and dc.clip then does the real cutting.
    RECT bounds = ClipToView(dc, limit ? *limit : RECT{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF});
    if (dc.bkMode == OPAQUE) {
        int width = face.Width(text);
        FillPixels(dc, {x, y, x + width, y + face.Height()}, ToPixel(dc.bkColor), bounds);
    }
    const std::uint32_t color = ToPixel(dc.textColor);
    // From here on positions are in the view's coordinates, like bounds, because At indexes the
    // pixels directly and checks nothing itself.
    int penX = x + dc.origin.x;
    const int baseline = y + dc.origin.y + face.Ascent();
    face.ForEachGlyph(text, [&](const Glyph& g) {
        for (int gy = 0; gy < g.height; ++gy) {
            // g.top counts rows up from the baseline: with the baseline at 22 and a top of 9, the
            // glyph's first row lands on 13.
            int py = baseline - g.top + gy;
            if (py < bounds.top || py >= bounds.bottom) continue;
            for (int gx = 0; gx < g.width; ++gx) {
                int px = penX + g.left + gx;
                if (px < bounds.left || px >= bounds.right) continue;
                unsigned coverage = g.coverage[static_cast<std::size_t>(gy) * g.width + gx];
                if (coverage) dc.view.At(px, py) = Blend(dc.view.At(px, py), color, coverage);
            }
        }
        // The pen moves on even when the whole glyph was clipped, so the glyphs after it keep
        // their places.
        penX += g.advance;
    });
}

// The text as DrawTextW shows it: mnemonic marks taken out, tabs expanded.
std::u16string Prepare(std::u16string_view text, UINT format) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A doubled mark yields one literal ampersand and a single one vanishes: "&File" becomes
        // "File" and "A&&B" becomes "A&B".
        if (c == u'&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < text.size() && text[i + 1] == u'&') out += u'&', ++i;
            continue;
        }
        // A tab becomes eight spaces wherever it stands in the line; without the flag it stays in
        // the text as a character.
        if (c == u'\t' && (format & DT_EXPANDTABS)) {
            out.append(8, u' ');
            continue;
        }
        out += c;
    }
    return out;
}

// The lines of a text: split at line ends (unless single-line) and, with DT_WORDBREAK, between
// words where a line is wider than width.
std::vector<std::u16string> Lines(CFontFace& face, const std::u16string& text, UINT format, int width) {
    std::vector<std::u16string> lines;
    // Line ends are removed without a space in their place, so "a\r\nb" gives "ab". Exactly one
    // line comes back, even for empty text, and DrawTextW's use of lines[0] depends on that.
    if (format & DT_SINGLELINE) {
        std::u16string line;
        for (char16_t c : text)
            if (c != u'\r' && c != u'\n') line += c;
        lines.push_back(line);
        return lines;
    }
    std::size_t start = 0;
    // Text ending in a line feed gives a last empty line: "a\n" yields "a" and "", which counts
    // towards the height.
    while (true) {
        std::size_t end = text.find(u'\n', start);
        std::u16string line = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(line);
        } else {
            // Greedy: as many words as fit; a word wider than the line stands alone.
            std::u16string current;
            std::size_t pos = 0;
            // The body runs at least once, so an empty line still adds an entry and keeps its
            // height.
            do {
                std::size_t space = line.find(u' ', pos);
                std::size_t wordLength = space == std::u16string::npos ? std::u16string::npos : space - pos;
                std::u16string word = line.substr(pos, wordLength);
                std::u16string candidate = current.empty() ? word : current + u' ' + word;
                // The first word is taken unmeasured, otherwise a word that is too wide would push
                // an empty line before itself. With a width of 50, words of 30 and 20 and a space
                // of 5 make 55, so the second word starts a new line.
                if (!current.empty() && face.Width(candidate) > width) {
                    lines.push_back(current);
                    current = word;
                } else {
                    current = candidate;
                }
                // One past the size ends the loop. The size itself is still a valid position: it
                // follows a trailing space and gives one last empty word.
                pos = space == std::u16string::npos ? line.size() + 1 : space + 1;
            } while (pos <= line.size());
            lines.push_back(current);
        }
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Drops characters from the end until the rest fits together with the dots. When not even the dots
// fit, the line becomes the dots alone and stays wider than width.
void Ellipsize(CFontFace& face, std::u16string& line, int width) {
    if (face.Width(line) <= width) return;
    const std::u16string dots = u"...";
    while (!line.empty() && face.Width(line + dots) > width) line.pop_back();
    line += dots;
}

}  // namespace

extern "C" BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const CFont& font = *context->font.object;
    CFontFace& face = font.Face();
    *metrics = {};
    metrics->tmHeight = face.Height();
    metrics->tmAscent = face.Ascent();
    metrics->tmDescent = face.Descent();
    // The leading is what the line height has beyond the em, so tmHeight minus tmInternalLeading
    // gives the em height back; create_font in the HTML container relies on this.
    metrics->tmInternalLeading = face.Height() - face.EmHeight();
    // Both widths come from one sample letter each, not from a survey of the font.
    metrics->tmAveCharWidth = face.Width(u"x");
    metrics->tmMaxCharWidth = face.Width(u"W");
    metrics->tmWeight = face.Bold() ? FW_BOLD : FW_NORMAL;
    metrics->tmItalic = face.Italic() ? 1 : 0;
    metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = u' ';
    metrics->tmLastChar = 0xFFFC;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = u' ';
    metrics->tmPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    return TRUE;
}

extern "C" BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    // A negative length is refused here, unlike in DrawTextW. Null text with length 0 is accepted
    // and measures 0 wide and one line high.
    if (!size || length < 0 || (!text && length > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CFontFace& face = context->font.object->Face();
    size->cx = face.Width(TextOf(text, length));
    size->cy = face.Height();
    return TRUE;
}

extern "C" BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                            const int* dx) {
    auto context = LookupDC(dc);
    if (!context) return FALSE;
    // The upper bound keeps the later cast to int from turning negative, which TextOf would read
    // as null-terminated text. Custom character spacing through dx is refused.
    if (dx || (length > 0 && !text) || length > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // This fill does not depend on bkMode or on there being text, so a call with length 0 can
    // paint just the rectangle. It has to come before the glyphs.
    if (rect && (options & ETO_OPAQUE)) FillPixels(*context, *rect, ToPixel(context->bkColor));
    const RECT* limit = rect && (options & ETO_CLIPPED) ? rect : nullptr;
    if (length > 0) DrawLine(*context, x, y, TextOf(text, static_cast<int>(length)), limit);
    return TRUE;
}

extern "C" int DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format) {
    auto context = LookupDC(dc);
    if (!context) return 0;
    if (!rect || (!text && length != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CFontFace& face = context->font.object->Face();
    const int width = rect->right - rect->left;
    // The marks go and the tabs expand before the lines are broken, so the widths measured are
    // those of the text that is drawn.
    std::vector<std::u16string> lines = Lines(face, Prepare(TextOf(text, length), format), format, width);
    // Shortening comes before DT_CALCRECT, so the rectangle reported fits the text with its dots.
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE)) Ellipsize(face, lines[0], width);
    const int lineHeight = face.Height();
    const int height = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const auto& line : lines) widest = std::max(widest, face.Width(line));
        // Wrapped text keeps the caller's width unless a line needs more: at a width of 100, a
        // widest line of 80 changes nothing and one of 130 moves right to left + 130. Unwrapped
        // text takes its own width, larger or smaller.
        if (!(format & DT_WORDBREAK) || widest > width) rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text; other text starts at the top. For a
    // rectangle from 10 to 40 and a line height of 14, centring gives 10 + (30 - 14) / 2 = 18.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
    }
    const RECT* limit = (format & DT_NOCLIP) ? nullptr : rect;
    for (const auto& line : lines) {
        int lineWidth = face.Width(line);
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (width - lineWidth) / 2;
        else if (format & DT_RIGHT) x = rect->right - lineWidth;
        DrawLine(*context, x, y, line, limit);
        y += lineHeight;
    }
    // The height covers all lines, including those the rectangle cut off.
    return height;
}
