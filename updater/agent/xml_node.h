// The agent's XML document model: counted nodes of six kinds. An element holds its children and
// its attributes as chains of siblings; a chain is kept alive by the reference from each
// member's predecessor. Texts are bytes (UTF-8 as received or given), never decoded here.
// Counts are plain: a tree is used by one thread at a time.
#pragma once

#include <string>

#include "zep/libnet/ref_ptr.h"

namespace zep::agent {

enum XmlNodeType : int {
    XML_DOCUMENT = 0,
    XML_COMMENT = 1,
    XML_ELEMENT = 2,
    XML_ATTRIBUTE = 3,
    XML_PI = 4,
    XML_TEXT = 5,
};

class XmlNode;
using XmlRef = zep::libnet::RefPtr<XmlNode>;

class XmlNode {
public:
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    virtual XmlNode* AddRef();
    // Destroying a node releases what it holds without recursing, so that a long chain of
    // siblings or a deep tree cannot exhaust the stack.
    virtual void Release();

    XmlNodeType Type() const { return type_; }
    // Empty for text, comment and document nodes.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Value() const { return value_; }
    void SetValue(std::string value) { value_ = std::move(value); }
    XmlNode* Next() const { return next_.get(); }

    // Element and document only (the others hold no children).
    XmlNode* FirstChild() const { return firstChild_.get(); }
    XmlNode* LastChild() const { return lastChild_.get(); }
    XmlNode* FirstAttribute() const { return firstAttribute_.get(); }
    XmlNode* LastAttribute() const { return lastAttribute_.get(); }
    // The node must not be in another chain already: its sibling link would be shared.
    void AppendChild(XmlNode* node);
    void AppendAttribute(XmlNode* node);

    static XmlRef Create(XmlNodeType type);

private:
    explicit XmlNode(XmlNodeType type) : type_(type) {}
    virtual ~XmlNode() = default;
    static void Append(XmlRef& first, XmlRef& last, XmlNode* node);

    int count_ = 1;
    XmlNodeType type_;
    std::string name_;
    std::string value_;
    XmlRef next_;
    XmlRef firstChild_;
    XmlRef lastChild_;
    XmlRef firstAttribute_;
    XmlRef lastAttribute_;
    XmlNode* nextDead_ = nullptr;  // the chain of nodes waiting to be destroyed
};

inline XmlRef createDocument() { return XmlNode::Create(XML_DOCUMENT); }
inline XmlRef createComment() { return XmlNode::Create(XML_COMMENT); }
inline XmlRef createElement() { return XmlNode::Create(XML_ELEMENT); }
inline XmlRef createAttribute() { return XmlNode::Create(XML_ATTRIBUTE); }
inline XmlRef createPI() { return XmlNode::Create(XML_PI); }
inline XmlRef createText() { return XmlNode::Create(XML_TEXT); }

inline XmlRef firstChild(const XmlNode* element) { return XmlRef(element->FirstChild()); }
inline XmlRef firstAttribute(const XmlNode* element) { return XmlRef(element->FirstAttribute()); }
inline void appendChild(XmlNode* element, XmlNode* node) { element->AppendChild(node); }
inline void appendAttribute(XmlNode* element, XmlNode* node) { element->AppendAttribute(node); }
// Gives the node the reference held and moves the reference on to its next sibling.
XmlRef nextSibling(XmlRef& reference);
inline std::string getNodeName(const XmlNode* node) { return node->Name(); }
inline std::string getNodeValue(const XmlNode* node) { return node->Value(); }

}  // namespace zep::agent
