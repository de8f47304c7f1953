/*
 * Parses XML by recursive descent straight into a tree of XmlNode. Each production that may have
 * to retreat saves the read position with Mark and ends in exactly one Commit, which keeps what
 * was read, or BackOut, which returns to the saved position. A production that returns false with
 * error_ at 0 did not apply, and the caller may try another; with error_ set, the parse has failed
 * and callers pass the code up. References are checked for form and then dropped, never expanded.
 */
#include "xml_parser.h"

#include <limits>

namespace zep::agent {
namespace {

// These tests take an int because Peek gives -1 at the end of the input. None of them accepts -1,
// so loops built on them stop there.
bool IsSpace(int c) { return c == 0x20 || c == 0x09 || c == 0x0D || c == 0x0A; }
// Single bytes: the multi-byte ranges of Char pass through as their bytes.
bool IsChar(int c) { return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xFF); }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Digits, '-' and '.' may follow but not start a name, so <1a/> is no element. A colon is an
// ordinary character: "a:b" stays one name.
bool IsNameStart(int c) { return IsLetter(c) || c == '_' || c == ':'; }
bool IsNameChar(int c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == ':';
}

}  // namespace

// Resets all state first, so a parser can be reused after a failure. The caller gets a document in
// every case, possibly a partial one.
bool XmlParser::Parse(std::string_view text, XmlRef* out) {
    *out = createDocument();
    top_ = 0;
    stack_[0] = 0;
    error_ = 0;
    tooDeep_ = false;
    version_.clear();
    encoding_.clear();
    standalone_.clear();
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        error_ = XML_TOO_DEEP;
        return false;
    }
    text_ = text;
    bool ok = Document(out->get());
    // A Commit or BackOut during unwinding may have replaced the code, so the flag has the last
    // word.
    if (tooDeep_) error_ = XML_TOO_DEEP;
    return ok && error_ == 0;
}

int XmlParser::Peek(std::size_t ahead) const {
    // Once the stack has overflowed the input reads as ended, so every production unwinds.
    std::size_t at = std::size_t{stack_[top_]} + ahead;
    if (tooDeep_ || at >= text_.size()) return -1;
    // Unsigned, so that byte 0xFF reads as 255 and cannot be taken for the -1 of the end.
    return static_cast<unsigned char>(text_[at]);
}

// Compares the whole literal before moving, so a mismatch consumes nothing.
bool XmlParser::Literal(std::string_view literal) {
    for (std::size_t i = 0; i < literal.size(); ++i)
        if (Peek(i) != static_cast<unsigned char>(literal[i])) return false;
    Advance(literal.size());
    return true;
}

// Pushes a copy of the current position for the production to advance. When it returns false
// nothing was pushed, so the caller must return without BackOut.
bool XmlParser::Mark() {
    if (top_ + 1 >= kStackDepth) {
        tooDeep_ = true;
        error_ = XML_TOO_DEEP;
        return false;
    }
    error_ = 0;
    stack_[top_ + 1] = stack_[top_];
    ++top_;
    return true;
}

// Copies the advanced position over the saved one, then pops: if a production marked at 5 has read
// up to 9, its caller goes on at 9.
bool XmlParser::Commit() {
    stack_[top_ - 1] = stack_[top_];
    --top_;
    error_ = 0;
    return true;
}

// Popping alone restores the position, as the entry below was never advanced. Nodes and strings
// already filled are not undone.
bool XmlParser::BackOut(int code) {
    error_ = tooDeep_ ? XML_TOO_DEEP : code;
    --top_;
    return false;
}

bool XmlParser::Spaces() {
    if (!IsSpace(Peek())) return false;
    while (IsSpace(Peek())) Advance();
    return true;
}

void XmlParser::OptionalSpaces() { Spaces(); }

bool XmlParser::Name(std::string* out) {
    if (!IsNameStart(Peek())) return false;
    out->clear();
    while (IsNameChar(Peek())) {
        out->push_back(static_cast<char>(Peek()));
        Advance();
    }
    return true;
}

// An element that does not apply is no error, so a document may end up without a root.
bool XmlParser::Document(XmlNode* document) {
    if (!Prolog(document) && error_ != 0) return false;
    if (!Element(document) && error_ != 0) return false;
    while (Misc(document)) {
    }
    return error_ == 0;
}

bool XmlParser::Prolog(XmlNode* document) {
    if (!XmlDecl() && error_ != 0) return false;
    while (Misc(document)) {
    }
    return error_ == 0;
}

bool XmlParser::XmlDecl() {
    if (!Mark()) return false;
    // White space before the declaration is allowed. If no declaration follows, BackOut returns it
    // and Misc consumes it.
    OptionalSpaces();
    if (!Literal("<?xml")) return BackOut(0);
    if (!DeclValue("version", &version_)) return BackOut(error_ != 0 ? error_ : XML_NO_VERSION);
    if (!DeclValue("encoding", &encoding_) && error_ != 0) return BackOut(error_);
    if (!DeclValue("standalone", &standalone_) && error_ != 0) return BackOut(error_);
    OptionalSpaces();
    if (!Literal("?>")) return BackOut(XML_DECL_NOT_CLOSED);
    return Commit();
}

// Reads one space, keyword, '=' and quoted value. A missing keyword gives code 0, which XmlDecl
// turns into an error for the version only. Unlike in Attribute, spaces may surround the '='.
bool XmlParser::DeclValue(std::string_view keyword, std::string* out) {
    if (!Mark()) return false;
    if (!Spaces() || !Literal(keyword)) return BackOut(0);
    OptionalSpaces();
    if (!Literal("=")) return BackOut(XML_EQUALS_EXPECTED);
    OptionalSpaces();
    std::string value;
    if (!QuotedValue(&value, false)) return BackOut(error_ != 0 ? error_ : XML_QUOTED_VALUE_EXPECTED);
    *out = std::move(value);
    return Commit();
}

// Attribute values recognise references (and drop them); the declaration's values do not.
bool XmlParser::QuotedValue(std::string* out, bool references) {
    if (!Mark()) return false;
    int quote = Peek();
    if (quote != '\'' && quote != '"') return BackOut(0);
    Advance();
    for (;;) {
        int c = Peek();
        if (c == quote) break;
        // A '<' is sent to Reference too, which declines it with code 0, and that becomes
        // XML_BAD_QUOTED_CHAR.
        if (references && (c == '&' || c == '<')) {
            if (!Reference()) return BackOut(error_ != 0 ? error_ : XML_BAD_QUOTED_CHAR);
            continue;
        }
        if (!IsChar(c)) return BackOut(XML_BAD_QUOTED_CHAR);
        out->push_back(static_cast<char>(c));
        Advance();
    }
    Advance();
    return Commit();
}

// Every true result has consumed at least one byte, so the loops that call this until it fails
// come to an end.
bool XmlParser::Misc(XmlNode* parent) {
    if (Comment(parent)) return true;
    if (error_ != 0) return false;
    if (PI(parent)) return true;
    if (error_ != 0) return false;
    if (IsSpace(Peek())) {
        Advance();
        return true;
    }
    return false;
}

bool XmlParser::Comment(XmlNode* parent) {
    if (!Mark()) return false;
    if (!Literal("<!--")) return BackOut(0);
    std::string text;
    // Stops at the first "--", which must then be part of "-->"; "<!-- a -- b -->" is therefore an
    // error.
    while (!(Peek() == '-' && Peek(1) == '-')) {
        int c = Peek();
        if (!IsChar(c)) return BackOut(XML_BAD_COMMENT);
        text.push_back(static_cast<char>(c));
        Advance();
    }
    if (!Literal("-->")) return BackOut(XML_BAD_COMMENT);
    XmlRef node = createComment();
    node->SetValue(std::move(text));
    appendChild(parent, node.get());
    return Commit();
}

bool XmlParser::PI(XmlNode* parent) {
    if (!Mark()) return false;
    if (!Literal("<?")) return BackOut(0);
    std::string target;
    if (!Name(&target)) return BackOut(XML_NAME_EXPECTED);
    // A target with no white space after it, as in <?pi?>, is declined rather than reported. The
    // one space skipped next is not part of the data.
    if (!IsSpace(Peek())) return BackOut(0);
    Advance();
    std::string data;
    while (!Literal("?>")) {
        int c = Peek();
        if (!IsChar(c)) return BackOut(XML_BAD_PI);
        data.push_back(static_cast<char>(c));
        Advance();
    }
    XmlRef node = createPI();
    node->SetName(std::move(target));
    node->SetValue(std::move(data));
    appendChild(parent, node.get());
    return Commit();
}

// Tries the empty-element form first, then rereads the tag as a start tag. Only the tag is read
// twice, never the content, so nesting does not multiply the work. The element joins its parent
// once it is complete.
bool XmlParser::Element(XmlNode* parent) {
    if (!Mark()) return false;
    XmlRef element;
    if (Tag("/>", &element)) {
        appendChild(parent, element.get());
        return Commit();
    }
    // XML_TAG_NOT_CLOSED only means that "/>" was not found, so ">" is still worth trying.
    if (error_ != 0 && error_ != XML_TAG_NOT_CLOSED) return BackOut(error_);
    if (!Tag(">", &element)) return BackOut(error_);
    if (!Content(element.get())) return BackOut(error_);
    if (!ETag(element->Name())) return BackOut(error_ != 0 ? error_ : XML_END_TAG_MISMATCH);
    appendChild(parent, element.get());
    return Commit();
}

// The start of an empty-element tag or start tag, closed by close.
bool XmlParser::Tag(std::string_view close, XmlRef* out) {
    if (!Mark()) return false;
    std::string name;
    if (!Literal("<") || !Name(&name)) return BackOut(0);
    XmlRef element = createElement();
    element->SetName(std::move(name));
    for (;;) {
        // This inner mark covers the space and the attribute together, so both are given back if
        // no attribute follows.
        if (!Mark()) return BackOut(error_);
        // White space before the close is not an attribute.
        if (!Spaces() || !IsNameStart(Peek())) {
            BackOut(0);
            break;
        }
        // Code 0 comes from an unquoted value: for <a x=1/> the position returns to before the
        // space, and the missing close then gives XML_TAG_NOT_CLOSED.
        if (!Attribute(element.get())) {
            int code = error_;
            BackOut(code);
            if (code != 0) return BackOut(code);
            break;
        }
        Commit();
    }
    OptionalSpaces();
    if (!Literal(close)) return BackOut(XML_TAG_NOT_CLOSED);
    *out = std::move(element);
    return Commit();
}

bool XmlParser::Attribute(XmlNode* element) {
    if (!Mark()) return false;
    std::string name;
    if (!Name(&name)) return BackOut(XML_NAME_EXPECTED);
    if (!Literal("=")) return BackOut(XML_EQUALS_EXPECTED);
    std::string value;
    if (!QuotedValue(&value, true)) return BackOut(error_);
    XmlRef attribute = createAttribute();
    attribute->SetName(std::move(name));
    attribute->SetValue(std::move(value));
    appendAttribute(element, attribute.get());
    return Commit();
}

bool XmlParser::Reference() {
    if (!Mark()) return false;
    if (Peek() != '&' && Peek() != '%') return BackOut(0);
    Advance();
    std::string name;
    if (!Name(&name)) return BackOut(XML_NAME_EXPECTED);
    if (!Literal(";")) return BackOut(XML_SEMICOLON_EXPECTED);
    return Commit();
}

bool XmlParser::Content(XmlNode* element) {
    CharData(element);
    for (;;) {
        // Each alternative runs only if the one before declined without an error. When all
        // decline, the content has ended, and ETag decides whether that was legitimate.
        bool applied = Element(element) || (error_ == 0 && Reference()) ||
                       (error_ == 0 && PI(element)) || (error_ == 0 && Comment(element));
        if (!applied) return error_ == 0;
        CharData(element);
    }
}

void XmlParser::CharData(XmlNode* element) {
    std::string text;
    for (int c = Peek(); IsChar(c) && c != '&' && c != '<'; c = Peek()) {
        text.push_back(static_cast<char>(c));
        Advance();
    }
    // No empty text nodes are made, but text of white space alone is kept.
    if (text.empty()) return;
    XmlRef node = createText();
    node->SetValue(std::move(text));
    appendChild(element, node.get());
}

bool XmlParser::ETag(const std::string& name) {
    if (!Mark()) return false;
    if (!Literal("</")) return BackOut(0);
    std::string end;
    if (!Name(&end)) return BackOut(XML_NAME_EXPECTED);
    if (end != name) return BackOut(XML_END_TAG_MISMATCH);
    OptionalSpaces();
    if (!Literal(">")) return BackOut(XML_TAG_NOT_CLOSED);
    return Commit();
}

}  // namespace zep::agent
