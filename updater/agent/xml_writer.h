// Writes an element with its attributes and its element and text descendants as text: no white
// space of its own, every element with a start and an end tag, comments and processing
// instructions left out.
#pragma once

#include <string>

#include "xml_node.h"

namespace zep::agent {

void writeXmlElement(const XmlNode* element, std::string& out);
// Text as XML character data; attribute values also escape the double quote.
void appendEscaped(std::string& out, std::string_view text, bool attribute);

}  // namespace zep::agent
