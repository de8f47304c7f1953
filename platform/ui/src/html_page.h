// Internal to the layer: one page of the HTML viewer, its source as it arrives in pieces and, once
// built, the laid-out document with its links.
#pragma once

#include <litehtml/litehtml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html_container.h"
#include "zep/wingdi.h"

namespace zep::ui {

// A page's source is at most this many UTF-16 units; a piece that would pass it is refused.
inline constexpr std::size_t kMaxHtmlSourceLength = 1u << 20;
// Elements nested deeper than this make a page that is shown as its text alone: laying out deep
// nesting costs far more than its size (a few thousand levels take seconds).
inline constexpr int kMaxHtmlNesting = 256;
// The parser measures a page whose tags alone could nest it up to this many times the limit (its
// cost grows with the square of the depth: 2048 levels take some 50 ms); a page whose tags could
// nest it deeper is shown as the text between its tags without being parsed.
inline constexpr int kParserNestingFactor = 8;

class CHtmlPage {
public:
    struct Link {
        std::u16string target;    // the href as written
        std::u16string text;      // what the link shows
        std::vector<RECT> boxes;  // page coordinates, one per line the link covers
        RECT bounds{};            // the union of the boxes
    };

    CHtmlPage() = default;
    CHtmlPage(const CHtmlPage&) = delete;
    CHtmlPage& operator=(const CHtmlPage&) = delete;

    // Forgets the source and the document.
    void Clear();
    // Adds a piece of source; plain text is shown as it stands. false when the source would grow
    // past kMaxHtmlSourceLength.
    bool Append(std::u16string_view text, bool plain);
    // Builds the document from the source (at the end of the source) and lays it out for a view
    // of that size; false when it cannot be built (the page is then empty).
    bool Build(int width, int height);
    // Lays the built document out again for another size.
    void Layout(int width, int height);

    bool Built() const { return document_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Link>& Links() const { return links_; }
    // The link under a point of the page, or -1.
    int LinkAt(int x, int y) const;
    // Draws the part of the page from (0, top) on into the DC's rectangle view (the DC's own
    // coordinates, its top left showing the page's point (0, top)).
    void Draw(HDC dc, int top, const RECT& view);

private:
    void CollectLinks();

    std::u16string source_;
    CHtmlContainer container_;
    litehtml::document::ptr document_;
    std::vector<Link> links_;
    int width_ = 0;
    int height_ = 0;
};

// The page's text without its markup, as HTML that keeps its line breaks, when the source nests
// elements deeper than the limit; empty when the source is fine as it is.
std::string FlattenDeepNesting(const std::string& utf8, int limit);

// The viewer's own style sheet: how each element shows before a page's styles apply.
const char* HtmlMasterStyleSheet();

}  // namespace zep::ui
