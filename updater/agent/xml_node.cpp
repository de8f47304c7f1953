#include "xml_node.h"

namespace zep::agent {

XmlRef XmlNode::Create(XmlNodeType type) { return XmlRef::Adopt(new XmlNode(type)); }

XmlNode* XmlNode::AddRef() {
    ++count_;
    return this;
}

void XmlNode::Release() {
    if (--count_ != 0) return;
    // Nodes whose count reached 0 wait in a chain of their own; each one destroyed hands the
    // references it held to that chain instead of releasing them recursively.
    XmlNode* dead = this;
    nextDead_ = nullptr;
    while (dead) {
        XmlNode* node = dead;
        dead = node->nextDead_;
        for (XmlRef* held : {&node->lastAttribute_, &node->firstAttribute_, &node->lastChild_,
                             &node->firstChild_, &node->next_}) {
            XmlNode* other = held->detach();
            if (other && --other->count_ == 0) {
                other->nextDead_ = dead;
                dead = other;
            }
        }
        delete node;
    }
}

void XmlNode::Append(XmlRef& first, XmlRef& last, XmlNode* node) {
    if (last)
        last->next_ = node;
    else
        first = node;
    last = node;
}

void XmlNode::AppendChild(XmlNode* node) { Append(firstChild_, lastChild_, node); }
void XmlNode::AppendAttribute(XmlNode* node) { Append(firstAttribute_, lastAttribute_, node); }

XmlRef nextSibling(XmlRef& reference) {
    XmlRef node = std::move(reference);
    if (node) reference = node->Next();
    return node;
}

}  // namespace zep::agent
