// A recursive-descent recogniser for the subset of XML that the administration server sends.
// Productions accept (keeping the position they reached) or reject (giving it back); a
// rejection because something is malformed sets an error code, one because the production
// does not apply leaves it at 0 so that the caller tries the next alternative. References are
// recognised and contribute nothing; DOCTYPE and CDATA are not recognised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml_node.h"

namespace zep::agent {

enum XmlError : int {
    XML_OK = 0,
    XML_EQUALS_EXPECTED = 2,
    XML_BAD_QUOTED_CHAR = 3,
    XML_QUOTED_VALUE_EXPECTED = 4,
    XML_NO_VERSION = 5,
    XML_NAME_EXPECTED = 6,
    XML_BAD_COMMENT = 7,
    XML_BAD_PI = 8,
    XML_DECL_NOT_CLOSED = 9,
    XML_TAG_NOT_CLOSED = 10,
    XML_SEMICOLON_EXPECTED = 11,
    XML_END_TAG_MISMATCH = 12,
    // Nested deeper than the position stack holds (about 250 elements).
    XML_TOO_DEEP = 13,
};

class XmlParser {
public:
    static constexpr int kStackDepth = 256;

    // A new document in *out (also after a failure: it holds what was built so far); true when
    // the text parsed without error.
    bool Parse(std::string_view text, XmlRef* out);
    int Error() const { return error_; }
    const std::string& Version() const { return version_; }
    const std::string& Encoding() const { return encoding_; }
    const std::string& Standalone() const { return standalone_; }

private:
    int Peek(std::size_t ahead = 0) const;
    void Advance(std::size_t count = 1) { stack_[top_] += static_cast<uint32_t>(count); }
    bool Literal(std::string_view literal);
    bool Mark();
    bool Commit();
    bool BackOut(int code);

    bool Document(XmlNode* document);
    bool Prolog(XmlNode* document);
    bool XmlDecl();
    bool DeclValue(std::string_view keyword, std::string* out);
    bool QuotedValue(std::string* out, bool references);
    bool Misc(XmlNode* parent);
    bool Comment(XmlNode* parent);
    bool PI(XmlNode* parent);
    bool Element(XmlNode* parent);
    bool Tag(std::string_view close, XmlRef* out);
    bool Attribute(XmlNode* element);
    bool Reference();
    bool Content(XmlNode* element);
    void CharData(XmlNode* element);
    bool ETag(const std::string& name);
    bool Name(std::string* out);
    bool Spaces();
    void OptionalSpaces();

    std::string_view text_;
    int error_ = 0;
    bool tooDeep_ = false;
    uint32_t stack_[kStackDepth] = {};
    int top_ = 0;
    std::string version_;
    std::string encoding_;
    std::string standalone_;
};

inline bool parseXmlDocument(XmlParser& parser, std::string_view text, XmlRef* out) {
    return parser.Parse(text, out);
}

}  // namespace zep::agent
