// Typed readers and writers of single elements, on which the messages and payloads build. A
// reader first compares the element's name with the one it is given and reads nothing (false)
// when they differ. An element's text is the concatenation of its text children.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml_node.h"

namespace zep::agent {

std::string elementText(const XmlNode* element);
// The first child of node of the given kind and name; kind XML_ATTRIBUTE searches the
// attributes; comments and texts are never found.
XmlNode* findChildElement(const XmlNode* node, std::string_view name, XmlNodeType kind);

// Decimal with an optional sign up to the first non-digit (12ab is 12, ab is 0); an empty text
// reads nothing.
bool readIntElement(const XmlNode* element, std::string_view name, int32_t* out);
// "true" 1, "false" 0, other texts 1 when their decimal value is not 0; empty reads nothing.
bool readBoolElement(const XmlNode* element, std::string_view name, uint8_t* out);
bool readTextElement(const XmlNode* element, std::string_view name, std::string* out);
int32_t parseDecimal(std::string_view text);

// Each appends the new element to parent and returns it; an empty text writes no element
// (NULL).
XmlNode* writeTextElement(XmlNode* parent, std::string_view name, std::string_view text);
XmlNode* writeIntElement(XmlNode* parent, std::string_view name, int32_t value);
XmlNode* writeBoolElement(XmlNode* parent, std::string_view name, uint8_t value);
// An element without children.
XmlNode* writeElement(XmlNode* parent, std::string_view name);
void setXsiType(XmlNode* element, std::string_view type);

// "%04d-%02d-%02dT%02d:%02d:%02dZ" of seconds since 1970 (UTC); 0 gives the empty text.
std::string formatDateTime(uint32_t seconds);

}  // namespace zep::agent
