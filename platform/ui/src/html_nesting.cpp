// The viewer's guard against deep nesting. Both the parse and the layout of deeply nested
// elements cost far more than their size (the parser's scans of its open elements grow with the
// depth, the layout's style work faster still), so a page is measured before it is laid out: first
// a bound from its tags alone, which keeps a page that might nest very deeply from the parser,
// then its real depth from a parse of its own. A page past either limit is shown as its text.
#include <gumbo.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "html_page.h"

namespace zep::ui {
namespace {

// Elements whose content is no text of the page.
bool Hidden(GumboTag tag) {
    return tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TITLE;
}

// Elements that start a line of their own.
bool Block(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_BR: case GUMBO_TAG_LI: case GUMBO_TAG_TR:
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
    case GUMBO_TAG_DD: case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_TABLE: case GUMBO_TAG_HR:
        return true;
    default:
        return false;
    }
}

const GumboVector* ChildrenOf(const GumboNode* node) {
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    return nullptr;
}

int DepthOf(const GumboNode* root) {
    int deepest = 0;
    std::vector<std::pair<const GumboNode*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (const GumboVector* children = ChildrenOf(node))
            for (unsigned i = 0; i < children->length; ++i)
                pending.emplace_back(static_cast<const GumboNode*>(children->data[i]), depth + 1);
    }
    return deepest;
}

void AppendEscaped(std::string& out, const char* text) {
    for (; *text; ++text) {
        switch (*text) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *text;
        }
    }
}

void LineBreak(std::string& out) {
    constexpr std::string_view kBreak = "<br>";
    if (out.size() < kBreak.size() || out.compare(out.size() - kBreak.size(), kBreak.size(), kBreak) != 0)
        out += kBreak;
}

// The text of the page in document order, its blocks on lines of their own.
std::string TextOf(const GumboNode* root) {
    std::string out = "<html><body>";
    // Each entry is a node still to visit, or (with the flag) the end of a block.
    std::vector<std::pair<const GumboNode*, bool>> pending{{root, false}};
    while (!pending.empty()) {
        auto [node, closing] = pending.back();
        pending.pop_back();
        if (closing) {
            LineBreak(out);
            continue;
        }
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            AppendEscaped(out, node->v.text.text);
            continue;
        case GUMBO_NODE_ELEMENT:
            if (Hidden(node->v.element.tag)) continue;
            if (Block(node->v.element.tag)) {
                LineBreak(out);
                pending.emplace_back(node, true);
            }
            break;
        default:
            break;
        }
        if (const GumboVector* children = ChildrenOf(node))
            for (unsigned i = children->length; i-- > 0;)
                pending.emplace_back(static_cast<const GumboNode*>(children->data[i]), false);
    }
    out += "</body></html>";
    return out;
}

// Elements that never hold others.
bool Void(std::string_view name) {
    static constexpr std::string_view kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                 "link", "meta", "param", "source", "track", "wbr", "keygen"};
    return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

// At least as deep as the parser can nest the page: every start tag of an element that can hold
// others one level in (a row two, for the row group it may imply), every end tag one out, and
// the document's own elements.
int NestingBound(std::string_view html) {
    constexpr int kDocument = 3;  // html, body and one implied element
    int depth = kDocument, deepest = kDocument;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '<') continue;
        if (html.substr(i, 4) == "<!--") {
            std::size_t end = html.find("-->", i + 4);
            if (end == std::string_view::npos) break;
            i = end + 2;
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        std::size_t start = i + (closing ? 2 : 1), end = start;
        std::string name;
        while (end < html.size() && ((html[end] >= 'a' && html[end] <= 'z') || (html[end] >= 'A' && html[end] <= 'Z') ||
                                     (end > start && html[end] >= '0' && html[end] <= '9')))
            name += static_cast<char>(html[end++] | 0x20);
        if (name.empty() || Void(name)) continue;
        if (closing) {
            depth = std::max(depth - 1, kDocument);
        } else {
            depth += name == "tr" ? 2 : 1;
            deepest = std::max(deepest, depth);
        }
    }
    return deepest;
}

// The text between the tags, for a page the parser is not given: its tags become spaces.
std::string StripTags(std::string_view html) {
    std::string out = "<html><body>";
    bool inTag = false;
    for (char c : html) {
        if (inTag) {
            if (c == '>') inTag = false;
            continue;
        }
        if (c == '<') {
            inTag = true;
            out += ' ';
            continue;
        }
        out += c == '>' ? std::string("&gt;") : std::string(1, c);
    }
    out += "</body></html>";
    return out;
}

}  // namespace

std::string FlattenDeepNesting(const std::string& utf8, int limit) {
    if (NestingBound(utf8) > limit * kParserNestingFactor) return StripTags(utf8);
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.data(), utf8.size());
    if (!output) return {};
    std::string flat;
    if (DepthOf(output->document) > limit) flat = TextOf(output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return flat;
}

}  // namespace zep::ui
