// The agent's XML parser takes whatever the administration server sends: any text must parse
// or fail with a code, and the tree it leaves must be walkable, writable and releasable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml_parser.h"
#include "xml_writer.h"

namespace {

using namespace zep::agent;

// Walks the tree without recursion of its own beyond the element depth the parser allows.
std::size_t Walk(const XmlNode* node, int depth) {
    std::size_t count = 0;
    for (const XmlNode* a = node->FirstAttribute(); a; a = a->Next()) count += a->Value().size();
    for (const XmlNode* c = node->FirstChild(); c; c = c->Next()) {
        ++count;
        if (c->Type() == XML_ELEMENT && depth < XmlParser::kStackDepth) count += Walk(c, depth + 1);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    XmlParser parser;
    XmlRef document;
    bool ok = parseXmlDocument(parser, text, &document);
    if (ok != (parser.Error() == 0)) __builtin_trap();
    Walk(document.get(), 0);
    std::string out;
    for (const XmlNode* c = document->FirstChild(); c; c = c->Next())
        if (c->Type() == XML_ELEMENT) writeXmlElement(c, out);
    // What the serialiser writes from a parsed tree parses again.
    if (ok && !out.empty()) {
        XmlParser again;
        XmlRef second;
        if (!parseXmlDocument(again, out, &second)) __builtin_trap();
    }
    return 0;
}
