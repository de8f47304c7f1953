/*
 * Converts parameter lists between XML elements and AgentParamList objects, in both directions.
 * Reading goes from a list element to its node, from there to the items, and for an item to its
 * name and typed value; a value that is itself a list starts the same path again one level down.
 * Writing mirrors this, and the xsi:type attribute is what ties the two together, since the reader
 * picks the field to fill by it. Plain lists of item texts are handled separately at the end.
 */
#include "param_list.h"

#include "soap_elements.h"

namespace zep::agent {
namespace {

// Indexed by AgentParamType, so the order has to follow the enum. Slot 0 belongs to PARAM_NONE and
// is skipped by the search in readTypedValue.
constexpr std::string_view kTypeNames[] = {"", "xsd:string", "xsd:wstring", "xsd:int", "xsd:boolean",
                                           "param:params"};

// A growable list whose room grows 16 entries at a time.
template <class T>
void Grow(std::vector<T>& items) {
    // At 16 entries in a room of 16 this reserves 32, so the push_back that follows finds space
    // and does not apply the vector's own growth.
    if (items.size() == items.capacity()) items.reserve(items.size() + 16);
}

void readTypedValue(const XmlNode* data, AgentParam& param) {
    if (data->Name() != "data") return;
    int32_t type = PARAM_NONE;
    for (const XmlNode* a = data->FirstAttribute(); a; a = a->Next()) {
        if (a->Type() != XML_ATTRIBUTE || a->Name() != "xsi:type") continue;
        for (int32_t t = PARAM_STRING; t <= PARAM_LIST; ++t)
            if (a->Value() == kTypeNames[t]) type = t;
        if (type != PARAM_NONE) break;
    }
    // A missing or unknown type leaves param as it was, so the parameter keeps its name but stays
    // PARAM_NONE.
    if (type == PARAM_NONE) return;
    param.type = type;
    switch (type) {
        case PARAM_STRING:
        case PARAM_WSTRING: readTextElement(data, "data", &param.text); break;
        case PARAM_INT: readIntElement(data, "data", &param.number); break;
        case PARAM_BOOL: readBoolElement(data, "data", &param.boolean); break;
        case PARAM_LIST:
            // A fresh list for this value; readParamList fills it and comes back here for lists
            // nested deeper.
            param.list = AgentParamList::Create();
            readParamList(data, *param.list);
            break;
    }
}

void readParam(const XmlNode* item, AgentParam& param) {
    if (item->Name() != "item") return;
    for (const XmlNode* child = item->FirstChild(); child; child = child->Next()) {
        if (child->Type() != XML_ELEMENT) continue;
        if (readTextElement(child, "name", &param.name)) continue;
        if (child->Name() != "value") continue;
        for (const XmlNode* data = child->FirstChild(); data; data = data->Next())
            if (data->Type() == XML_ELEMENT) readTypedValue(data, param);
    }
}

void writeParam(XmlNode* parent, const AgentParam& param) {
    XmlNode* item = writeElement(parent, "item");
    writeTextElement(item, "name", param.name);
    XmlNode* value = writeElement(item, "value");
    XmlNode* data = nullptr;
    switch (param.type) {
        case PARAM_STRING:
        case PARAM_WSTRING: data = writeTextElement(value, "data", param.text); break;
        case PARAM_INT: data = writeIntElement(value, "data", param.number); break;
        case PARAM_BOOL: data = writeBoolElement(value, "data", param.boolean); break;
        case PARAM_LIST:
            if (param.list) writeParamList(value, "data", *param.list);
            // writeParamList has already set the type on the element it made, so this case leaves
            // before setXsiType.
            return;
        default: return;
    }
    // data is null for an empty text, because writeTextElement then writes nothing; the value
    // element stays without children and reads back as PARAM_NONE.
    if (data) setXsiType(data, kTypeNames[param.type]);
}

}  // namespace

zep::libnet::RefPtr<AgentParamList> AgentParamList::Create() {
    return zep::libnet::RefPtr<AgentParamList>::Adopt(new AgentParamList);
}

ULONG AgentParamList::Release() {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
}

void AgentParamList::Add(AgentParam param) {
    Grow(params);
    params.push_back(std::move(param));
}

void readParamList(const XmlNode* element, AgentParamList& list) {
    for (const XmlNode* child = element->FirstChild(); child; child = child->Next()) {
        if (child->Type() != XML_ELEMENT) continue;
        if (child->Name() == "node") {
            for (const XmlNode* item = child->FirstChild(); item; item = item->Next()) {
                if (item->Type() != XML_ELEMENT) continue;
                AgentParam param;
                // An element with another name than item is not filled in but still takes a slot,
                // as a parameter of type PARAM_NONE.
                readParam(item, param);
                list.Add(std::move(param));
            }
        } else if (!readIntElement(child, "checksum", &list.checksum)) {
            // A checksum without text also gets here, and the name test turns it away.
            readTextElement(child, "binfmt", &list.binfmt);
        }
    }
}

void writeParamList(XmlNode* parent, std::string_view name, const AgentParamList& list) {
    XmlNode* element = writeElement(parent, name);
    setXsiType(element, kTypeNames[PARAM_LIST]);
    XmlNode* node = writeElement(element, "node");
    for (const AgentParam& param : list.params) writeParam(node, param);
    // Zero is written too, as the text 0, whereas an empty binfmt leaves no element.
    writeIntElement(element, "checksum", list.checksum);
    writeTextElement(element, "binfmt", list.binfmt);
}

void readItemList(const XmlNode* element, std::vector<std::string>& items) {
    for (const XmlNode* child = element->FirstChild(); child; child = child->Next()) {
        if (child->Type() != XML_ELEMENT) continue;
        std::string text;
        readTextElement(child, "item", &text);
        Grow(items);
        items.push_back(std::move(text));
    }
}

void writeItemList(XmlNode* parent, std::string_view name, const std::vector<std::string>& items) {
    XmlNode* element = writeElement(parent, name);
    for (const std::string& text : items) writeTextElement(element, "item", text);
}

}  // namespace zep::agent
