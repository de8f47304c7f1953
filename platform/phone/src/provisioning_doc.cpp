/*
 * Reads a provisioning document of one fixed shape and returns the type values of its elements in
 * document order. A cursor moves over the text, and the parser asks it for one expected piece
 * after another, skipping white space between them. The first piece that does not fit rejects the
 * whole document, so no partial list is returned.
 */
#include "provisioning_doc.h"

namespace zep::phone {
namespace {

class CCursor {
public:
    explicit CCursor(std::u16string_view text) : text_(text) {}
    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t' || text_[pos_] == u'\r' ||
                                       text_[pos_] == u'\n'))
            ++pos_;
    }
    // Moves on only when the word matches, so after a miss the caller can try another word at the
    // same place.
    bool Take(std::u16string_view word) {
        if (text_.substr(pos_).substr(0, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // A quoted attribute value ('"' or '\''), without markup characters in it.
    std::optional<std::u16string> Quoted() {
        if (pos_ >= text_.size() || (text_[pos_] != u'"' && text_[pos_] != u'\'')) return std::nullopt;
        const char16_t quote = text_[pos_++];
        std::u16string value;
        while (pos_ < text_.size() && text_[pos_] != quote) {
            if (text_[pos_] == u'<' || text_[pos_] == u'&') return std::nullopt;
            value.push_back(text_[pos_++]);
        }
        // The text ended before the closing quote.
        if (pos_ >= text_.size()) return std::nullopt;
        ++pos_;
        return value;
    }
    bool AtEnd() const { return pos_ == text_.size(); }

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::u16string>> ParseProvisioningDoc(std::u16string_view document) {
    if (document.size() > kMaxDocumentChars) return std::nullopt;
    CCursor at(document);
    at.SkipSpace();
    if (!at.Take(u"<wap-provisioningdoc")) return std::nullopt;
    at.SkipSpace();
    if (!at.Take(u">")) return std::nullopt;
    std::vector<std::u16string> types;
    for (;;) {
        at.SkipSpace();
        // The closing tag is tried before an element, so a document without elements gives an
        // empty list, not a failure.
        if (at.Take(u"</wap-provisioningdoc")) break;
        if (!at.Take(u"<nocharacteristic")) return std::nullopt;
        at.SkipSpace();
        if (!at.Take(u"type")) return std::nullopt;
        at.SkipSpace();
        if (!at.Take(u"=")) return std::nullopt;
        at.SkipSpace();
        auto type = at.Quoted();
        if (!type || type->empty()) return std::nullopt;
        at.SkipSpace();
        if (!at.Take(u"/>")) return std::nullopt;
        // Exactly kMaxElements elements are accepted; one more rejects the document.
        if (types.size() == kMaxElements) return std::nullopt;
        types.push_back(std::move(*type));
    }
    at.SkipSpace();
    if (!at.Take(u">")) return std::nullopt;
    at.SkipSpace();
    if (!at.AtEnd()) return std::nullopt;
    return types;
}

}  // namespace zep::phone
