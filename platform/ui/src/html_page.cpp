// One page of the HTML viewer: its source, the litehtml document built from it, and its links.
#include "html_page.h"

#include <algorithm>

#include "zep/text.h"

namespace zep::ui {
namespace {

// Gathers HTML source in pieces, turns it into a litehtml document and finds where its links lie.
// Append only grows source_; nothing shows until Build parses it. Build ends in Layout, which
// measures the page and has CollectLinks refill links_ for LinkAt. Layout can run again for a new
// size without parsing again; without a document, Layout and Draw do nothing. A std::exception
// while building or laying out drops the document but keeps the source. The pages share one
// litehtml context, which holds the master style sheet.
litehtml::context& Context() {
    static auto* context = [] {
        auto* made = new litehtml::context;  // lives until exit
        made->load_master_stylesheet(HtmlMasterStyleSheet());
        return made;
    }();
    return *context;
}

// Plain text as HTML that shows it as it stands.
std::u16string EscapePlain(std::u16string_view text) {
    std::u16string out = u"<span style=\"white-space: pre-wrap\">";
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        // The line feed alone breaks a line under pre-wrap, so CR LF gives one break; a CR on its
        // own vanishes.
        case u'\r': break;
        default: out += c;
        }
    }
    out += u"</span>";
    return out;
}

RECT Union(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

void CHtmlPage::Clear() {
    source_.clear();
    document_.reset();
    links_.clear();
    width_ = height_ = 0;
}

bool CHtmlPage::Append(std::u16string_view text, bool plain) {
    std::u16string piece = plain ? EscapePlain(text) : std::u16string(text);
    // The length counts after escaping, so an ampersand takes five units. source_ never exceeds
    // the limit, so the subtraction cannot wrap; a refused piece leaves source_ as it was.
    if (piece.size() > kMaxHtmlSourceLength - source_.size()) return false;
    source_ += piece;
    return true;
}

bool CHtmlPage::Build(int width, int height) {
    document_.reset();
    links_.clear();
    width_ = height_ = 0;
    if (!container_.Usable()) return false;
    try {
        std::u16string_view source = source_;
        // A page saved as UTF-16 starts with its byte-order mark.
        if (!source.empty() && source.front() == u'\xFEFF') source.remove_prefix(1);
        std::string utf8 = WideToUtf8(source);
        std::string flat = FlattenDeepNesting(utf8, kMaxHtmlNesting);
        if (!flat.empty()) utf8 = std::move(flat);
        container_.SetViewSize(width, height);
        document_ = litehtml::document::createFromUTF8(utf8.c_str(), &container_, &Context());
    } catch (const std::exception&) {
        document_.reset();
    }
    if (!document_) return false;
    Layout(width, height);
    // Layout drops the document when it throws, so the pointer is tested a second time.
    return document_ != nullptr;
}

void CHtmlPage::Layout(int width, int height) {
    if (!document_) return;
    try {
        container_.SetViewSize(width, height);
        // Media queries are judged against the container's view size, so SetViewSize has to come
        // first.
        document_->media_changed();
        document_->render(std::max(width, 1));
        width_ = document_->width();
        height_ = document_->height();
        CollectLinks();
    } catch (const std::exception&) {
        document_.reset();
        links_.clear();
        width_ = height_ = 0;
    }
}

void CHtmlPage::CollectLinks() {
    links_.clear();
    litehtml::element::ptr root = document_->root();
    if (!root) return;
    for (const litehtml::element::ptr& anchor : root->select_all(litehtml::tstring("a[href]"))) {
        Link link;
        link.target = Utf8ToWide(anchor->get_attr("href", ""));
        litehtml::tstring text;
        anchor->get_text(text);
        link.text = Utf8ToWide(text);
        // An inline element's boxes lie relative to where the element itself was placed.
        const litehtml::position origin = anchor->get_placement();
        litehtml::position::vector boxes;
        anchor->get_inline_boxes(boxes);
        if (boxes.empty()) boxes.push_back({0, 0, origin.width, origin.height});
        for (const litehtml::position& b : boxes) {
            if (b.width <= 0 || b.height <= 0) continue;
            RECT r{origin.x + b.x, origin.y + b.y, origin.x + b.x + b.width, origin.y + b.y + b.height};
            // The first box starts the bounds: a union with the zeroed RECT would stretch them to
            // the page's origin.
            link.bounds = link.boxes.empty() ? r : Union(link.bounds, r);
            link.boxes.push_back(r);
        }
        // A link that shows nothing (display: none, or empty) cannot be chosen.
        if (!link.boxes.empty()) links_.push_back(std::move(link));
    }
    // Reading order, top to bottom and then left to right. The viewer steps its focus through
    // these indices, which hold only until the links are next collected.
    std::stable_sort(links_.begin(), links_.end(), [](const Link& a, const Link& b) {
        return a.bounds.top != b.bounds.top ? a.bounds.top < b.bounds.top : a.bounds.left < b.bounds.left;
    });
}

int CHtmlPage::LinkAt(int x, int y) const {
    // Tests the boxes, not the bounds, so the blank beside a wrapped link does not count as the
    // link. Where links overlap, the first in order wins.
    for (std::size_t i = 0; i < links_.size(); ++i)
        for (const RECT& box : links_[i].boxes)
            if (Contains(box, x, y)) return static_cast<int>(i);
    return -1;
}

void CHtmlPage::Draw(HDC dc, int top, const RECT& view) {
    if (!document_) return;
    litehtml::position clip{view.left, view.top, view.right - view.left, view.bottom - view.top};
    try {
        document_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), view.left, view.top - top, &clip);
    } catch (const std::exception&) {
        // What was drawn stays; the page is drawn again with the next paint.
    }
}

}  // namespace zep::ui
