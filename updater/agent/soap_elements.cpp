/*
 * Reads and writes single XML elements as text, integers, booleans and times. The typed readers
 * share elementText and the typed writers end in writeTextElement, so the rules for empty texts
 * are set in one place each. Readers report by their result whether they took the element, which
 * lets callers try one after another on the same child.
 */
#include "soap_elements.h"

#include <cstdio>

#include "zep/store/time_conversions.h"
#include "zep/timeapi.h"

namespace zep::agent {

std::string elementText(const XmlNode* element) {
    std::string text;
    // Looks at direct children alone: the text of <a>x<b>y</b>z</a> is xz.
    for (const XmlNode* child = element->FirstChild(); child; child = child->Next())
        if (child->Type() == XML_TEXT) text += child->Value();
    return text;
}

XmlNode* findChildElement(const XmlNode* node, std::string_view name, XmlNodeType kind) {
    if (kind == XML_COMMENT || kind == XML_TEXT) return nullptr;
    const XmlNode* first = kind == XML_ATTRIBUTE ? node->FirstAttribute() : node->FirstChild();
    for (const XmlNode* n = first; n; n = n->Next())
        if (n->Type() == kind && n->Name() == name) return const_cast<XmlNode*>(n);
    return nullptr;
}

int32_t parseDecimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // For -12ab the loop stops at a with 12, and 0 - 12 gives 4294967284, which is -12 as a signed
    // value. 4294967296 wraps to 0.
    uint32_t value = 0;  // wraps as the device's 32-bit arithmetic did, never overflows
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool readIntElement(const XmlNode* element, std::string_view name, int32_t* out) {
    if (element->Name() != name) return false;
    std::string text = elementText(element);
    // False can thus mean an empty element as well as another name; in both cases out keeps its
    // value, so defaults survive.
    if (text.empty()) return false;
    *out = parseDecimal(text);
    return true;
}

bool readBoolElement(const XmlNode* element, std::string_view name, uint8_t* out) {
    if (element->Name() != name) return false;
    std::string text = elementText(element);
    if (text.empty()) return false;
    // The two words match in lower case exactly; anything else goes through the number, so 2 gives
    // 1 and yes gives 0.
    if (text == "true")
        *out = 1;
    else if (text == "false")
        *out = 0;
    else
        *out = parseDecimal(text) != 0 ? 1 : 0;
    return true;
}

bool readTextElement(const XmlNode* element, std::string_view name, std::string* out) {
    // Unlike the integer and boolean readers, this one accepts an empty element and clears out.
    if (element->Name() != name) return false;
    *out = elementText(element);
    return true;
}

XmlNode* writeElement(XmlNode* parent, std::string_view name) {
    XmlRef element = createElement();
    element->SetName(std::string(name));
    appendChild(parent, element.get());
    // The local reference ends here, so the returned pointer lives by the parent's hold on the
    // child and must not be used after the parent is gone.
    return element.get();
}

XmlNode* writeTextElement(XmlNode* parent, std::string_view name, std::string_view text) {
    // Callers that go on to use the element have to test for null, as writeParam does before it
    // sets the type.
    if (text.empty()) return nullptr;
    XmlNode* element = writeElement(parent, name);
    XmlRef node = createText();
    node->SetValue(std::string(text));
    appendChild(element, node.get());
    return element;
}

XmlNode* writeIntElement(XmlNode* parent, std::string_view name, int32_t value) {
    // The text of a number is never empty, so this always yields an element, for 0 too.
    return writeTextElement(parent, name, std::to_string(value));
}

XmlNode* writeBoolElement(XmlNode* parent, std::string_view name, uint8_t value) {
    return writeTextElement(parent, name, value ? "true" : "false");
}

void setXsiType(XmlNode* element, std::string_view type) {
    XmlRef attribute = createAttribute();
    attribute->SetName("xsi:type");
    attribute->SetValue(std::string(type));
    appendAttribute(element, attribute.get());
}

std::string formatDateTime(uint32_t seconds) {
    // Zero stands for no time. Passed on to writeTextElement, the empty result leaves the element
    // out.
    if (seconds == 0) return {};
    FILETIME file;
    SYSTEMTIME time;
    UnixTimeToFileTime(seconds, &file);
    if (!FileTimeToSystemTime(&file, &time)) return {};
    // A year of four digits needs 20 characters and the terminator; 1 second gives
    // 1970-01-01T00:00:01Z.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return text;
}

}  // namespace zep::agent
