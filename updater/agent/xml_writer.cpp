/*
 * Serialises a tree by recursion. writeXmlElement writes the start tag with the attributes, then
 * walks the children and calls itself for each element, so nested calls append to one shared
 * string. Values pass through appendEscaped; names are written as they are.
 */
#include "xml_writer.h"

namespace zep::agent {

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                // A quote needs escaping only inside the quotes of an attribute value; in
                // character data it is copied unchanged.
                [[fallthrough]];
            default: out.push_back(c);
        }
    }
}

void writeXmlElement(const XmlNode* element, std::string& out) {
    out += '<';
    out += element->Name();
    for (const XmlNode* a = element->FirstAttribute(); a; a = a->Next()) {
        if (a->Type() != XML_ATTRIBUTE) continue;
        out += ' ';
        out += a->Name();
        out += "=\"";
        appendEscaped(out, a->Value(), true);
        out += '"';
    }
    out += '>';
    for (const XmlNode* child = element->FirstChild(); child; child = child->Next()) {
        if (child->Type() == XML_ELEMENT)
            writeXmlElement(child, out);
        else if (child->Type() == XML_TEXT)
            appendEscaped(out, child->Value(), false);
    }
    out += "</";
    out += element->Name();
    out += '>';
}

}  // namespace zep::agent
