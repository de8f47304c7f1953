// Parameter lists, in which settings travel: named, typed values, a value of type 5 being a
// nested list shared by reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xml_node.h"
#include "zep/wintypes.h"
#include "zep/libnet/ref_ptr.h"

namespace zep::agent {

enum AgentParamType : int32_t {
    PARAM_NONE = 0,
    PARAM_STRING = 1,   // xsd:string
    PARAM_WSTRING = 2,  // xsd:wstring, UTF-8 on the wire
    PARAM_INT = 3,      // xsd:int
    PARAM_BOOL = 4,     // xsd:boolean
    PARAM_LIST = 5,     // param:params
};

class AgentParamList;

struct AgentParam {
    std::string name;
    int32_t type = PARAM_NONE;
    std::string text;
    int32_t number = 0;
    uint8_t boolean = 0;
    zep::libnet::RefPtr<AgentParamList> list;
};

class AgentParamList {
public:
    static zep::libnet::RefPtr<AgentParamList> Create();
    ULONG AddRef() { return ++count_; }
    ULONG Release();

    void Add(AgentParam param);
    std::vector<AgentParam> params;
    int32_t checksum = 0;
    std::string binfmt;

private:
    AgentParamList() = default;
    ULONG count_ = 1;
};

// Fills list from the children node, checksum and binfmt of element.
void readParamList(const XmlNode* element, AgentParamList& list);
// An element called name with xsi:type param:params, then node, checksum and binfmt.
void writeParamList(XmlNode* parent, std::string_view name, const AgentParamList& list);

// Item lists: one item child per text; the element itself is always written.
void readItemList(const XmlNode* element, std::vector<std::string>& items);
void writeItemList(XmlNode* parent, std::string_view name, const std::vector<std::string>& items);

}  // namespace zep::agent
