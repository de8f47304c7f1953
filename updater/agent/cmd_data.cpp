/*
 * Converts command payloads between objects and XML elements. Reading goes through ReadChildren,
 * which checks the element's name and hands each child element to a chain of field readers;
 * writing creates a typed element and appends the fields in a fixed order. The element names are
 * repeated in the reading and the writing half, so a renamed field has to change in both. The
 * payload's own element name comes from the caller, while its xsi:type is fixed by the class.
 */
#include "cmd_data.h"

#include "soap_elements.h"

namespace zep::agent {
namespace {

// A new payload already counts 1, and that reference is the one given to the RefPtr.
template <class T>
zep::libnet::RefPtr<T> Make() {
    return zep::libnet::RefPtr<T>::Adopt(new T);
}

// Calls take(child) for every child element of element whose name is name.
template <class Take>
bool ReadChildren(const XmlNode* element, std::string_view name, Take take) {
    // On another name nothing is read and no field changes, so a caller can offer the same element
    // to several readers.
    if (element->Name() != name) return false;
    // Text and other non-element nodes between the children are skipped here, so the callbacks see
    // elements only.
    for (const XmlNode* child = element->FirstChild(); child; child = child->Next())
        if (child->Type() == XML_ELEMENT) take(child);
    // True says that the name matched, not that a child was found or understood: an element
    // without children also gives true.
    return true;
}

XmlNode* WritePayload(XmlNode* parent, std::string_view name, std::string_view type) {
    XmlNode* element = writeElement(parent, name);
    setXsiType(element, type);
    return element;
}

// The hash is written as it stands, since it must already be Base64 text; only the type attribute
// is added. That attribute needs an element, hence the test of the returned pointer.
void WriteHash(XmlNode* parent, const std::string& hash) {
    if (XmlNode* element = writeTextElement(parent, "hash", hash)) setXsiType(element, "xsd:base64Binary");
}

// May be called with any child: one that is not prodInfo is left alone by the name check in
// ReadChildren, whose result is not needed here.
void ReadProdInfo(const XmlNode* element, ProdInfo& p) {
    ReadChildren(element, "prodInfo", [&](const XmlNode* c) {
        // The || chain serves as a list of attempts: it stops at the first reader that returns
        // true, and a child that none accepts is ignored. Note that product-version and
        // prodVersion are separate elements with separate fields.
        readTextElement(c, "product-name", &p.productName) || readTextElement(c, "product-version", &p.productVersion) ||
            readTextElement(c, "installTime", &p.installTime) || readTextElement(c, "dn", &p.dn) ||
            readTextElement(c, "prodVersion", &p.prodVersion);
    });
}

void WriteProdInfo(XmlNode* parent, const ProdInfo& p) {
    XmlNode* e = writeElement(parent, "prodInfo");
    writeTextElement(e, "product-name", p.productName);
    writeTextElement(e, "product-version", p.productVersion);
    writeTextElement(e, "installTime", p.installTime);
    writeTextElement(e, "dn", p.dn);
    writeTextElement(e, "prodVersion", p.prodVersion);
}

// Works like ReadProdInfo, with text and integer readers mixed in one chain. Integer fields start
// at 0 in DevInfo and keep that value when their element is absent.
void ReadDevInfo(const XmlNode* element, DevInfo& d) {
    ReadChildren(element, "devInfo", [&](const XmlNode* c) {
        readTextElement(c, "presumedName", &d.presumedName) || readTextElement(c, "presumedGroup", &d.presumedGroup) ||
            readIntElement(c, "os-type", &d.osType) || readIntElement(c, "os-ver-major", &d.osVerMajor) ||
            readIntElement(c, "os-ver-minor", &d.osVerMinor) ||
            readTextElement(c, "os-manufacturer", &d.osManufacturer) || readTextElement(c, "os-name", &d.osName) ||
            readTextElement(c, "os-ver", &d.osVer) || readIntElement(c, "memory", &d.memory) ||
            readTextElement(c, "processor-family", &d.processorFamily) ||
            readTextElement(c, "system-name", &d.systemName) || readTextElement(c, "system-type", &d.systemType);
    });
}

// Every field is passed to its writer, including zeros, in the same order in which ReadDevInfo
// tries them.
void WriteDevInfo(XmlNode* parent, const DevInfo& d) {
    XmlNode* e = writeElement(parent, "devInfo");
    writeTextElement(e, "presumedName", d.presumedName);
    writeTextElement(e, "presumedGroup", d.presumedGroup);
    writeIntElement(e, "os-type", d.osType);
    writeIntElement(e, "os-ver-major", d.osVerMajor);
    writeIntElement(e, "os-ver-minor", d.osVerMinor);
    writeTextElement(e, "os-manufacturer", d.osManufacturer);
    writeTextElement(e, "os-name", d.osName);
    writeTextElement(e, "os-ver", d.osVer);
    writeIntElement(e, "memory", d.memory);
    writeTextElement(e, "processor-family", d.processorFamily);
    writeTextElement(e, "system-name", d.systemName);
    writeTextElement(e, "system-type", d.systemType);
}

// Gives readParamList the shape of the other field readers, so that it can stand in a || chain:
// true means the name matched and the child is used up.
bool ReadParameters(const XmlNode* c, AgentParamList& list) {
    if (c->Name() != "parameters") return false;
    readParamList(c, list);
    return true;
}

// The same adapter for item lists; the name is a parameter because CmdSubscriptions has four lists
// of this form.
bool ReadItems(const XmlNode* c, std::string_view name, std::vector<std::string>& items) {
    if (c->Name() != name) return false;
    readItemList(c, items);
    return true;
}

}  // namespace

// The count is a plain integer, unlike the atomic one of AgentSession, so references to a payload
// must not be taken or dropped on two threads at once. The new count is kept in a local because
// the member is gone after delete.
ULONG ICmdData::Release() {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
}

zep::libnet::RefPtr<CmdPar> CmdPar::Create() { return Make<CmdPar>(); }
zep::libnet::RefPtr<CmdParAndHash> CmdParAndHash::Create() { return Make<CmdParAndHash>(); }
zep::libnet::RefPtr<CmdHash> CmdHash::Create() { return Make<CmdHash>(); }
zep::libnet::RefPtr<CmdAppInfo> CmdAppInfo::Create() { return Make<CmdAppInfo>(); }
zep::libnet::RefPtr<CmdAppState> CmdAppState::Create() { return Make<CmdAppState>(); }
zep::libnet::RefPtr<CmdSubscriptions> CmdSubscriptions::Create() { return Make<CmdSubscriptions>(); }

bool CmdPar::Read(const XmlNode* element, std::string_view name) {
    // The list is dereferenced without a test: the member initializer creates it, and code that
    // replaces it must not leave it empty.
    return ReadChildren(element, name, [&](const XmlNode* c) { ReadParameters(c, *parameters); });
}

bool CmdPar::Write(XmlNode* parent, std::string_view name) const {
    // The type name has to stay in step with the class, here and in the other Write methods.
    XmlNode* e = WritePayload(parent, name, "trelnix:CmdPar");
    writeParamList(e, "parameters", *parameters);
    return true;
}

bool CmdParAndHash::Read(const XmlNode* element, std::string_view name) {
    // Order in the document does not matter: each child is tried as hash first and then as
    // parameters.
    return ReadChildren(element, name,
                        [&](const XmlNode* c) { readTextElement(c, "hash", &hash) || ReadParameters(c, *parameters); });
}

bool CmdParAndHash::Write(XmlNode* parent, std::string_view name) const {
    XmlNode* e = WritePayload(parent, name, "trelnix:CmdParAndHash");
    WriteHash(e, hash);
    writeParamList(e, "parameters", *parameters);
    return true;
}

bool CmdHash::Read(const XmlNode* element, std::string_view name) {
    return ReadChildren(element, name, [&](const XmlNode* c) { readTextElement(c, "hash", &hash); });
}

// The constant true, as in the other Write methods, reports no outcome of the element writers.
bool CmdHash::Write(XmlNode* parent, std::string_view name) const {
    WriteHash(WritePayload(parent, name, "trelnix:CmdHash"), hash);
    return true;
}

bool CmdAppInfo::Read(const XmlNode* element, std::string_view name) {
    return ReadChildren(element, name, [&](const XmlNode* c) {
        // A hash child is finished here. Any other child goes to both block readers, of which at
        // most one can match its name.
        if (readTextElement(c, "hash", &hash)) return;
        ReadProdInfo(c, prodInfo);
        ReadDevInfo(c, devInfo);
    });
}

// The two blocks become nested elements beside the hash, the form that Read expects.
bool CmdAppInfo::Write(XmlNode* parent, std::string_view name) const {
    XmlNode* e = WritePayload(parent, name, "trelnix:CmdAppInfo");
    WriteHash(e, hash);
    WriteProdInfo(e, prodInfo);
    WriteDevInfo(e, devInfo);
    return true;
}

bool CmdAppState::Read(const XmlNode* element, std::string_view name) {
    return ReadChildren(element, name, [&](const XmlNode* c) {
        // Times and dates stay text in both directions; only the two states and the record count
        // are converted to integers.
        readTextElement(c, "hash", &hash) || readIntElement(c, "stateApp", &stateApp) ||
            readIntElement(c, "stateRTP", &stateRTP) || readTextElement(c, "lastFullScan", &lastFullScan) ||
            readTextElement(c, "lastUpdateTime", &lastUpdateTime) || readTextElement(c, "basesDate", &basesDate) ||
            readTextElement(c, "basesInstallDate", &basesInstallDate) ||
            readIntElement(c, "basesRecords", &basesRecords);
    });
}

bool CmdAppState::Write(XmlNode* parent, std::string_view name) const {
    XmlNode* e = WritePayload(parent, name, "trelnix:CmdAppState");
    WriteHash(e, hash);
    writeIntElement(e, "stateApp", stateApp);
    writeIntElement(e, "stateRTP", stateRTP);
    writeTextElement(e, "lastFullScan", lastFullScan);
    writeTextElement(e, "lastUpdateTime", lastUpdateTime);
    writeTextElement(e, "basesDate", basesDate);
    writeTextElement(e, "basesInstallDate", basesInstallDate);
    writeIntElement(e, "basesRecords", basesRecords);
    return true;
}

bool CmdSubscriptions::Read(const XmlNode* element, std::string_view name) {
    return ReadChildren(element, name, [&](const XmlNode* c) {
        // Each list is found by its own element name, so a child can fill only one of the four.
        readTextElement(c, "hash", &hash) || ReadItems(c, "typesInfo", typesInfo) ||
            ReadItems(c, "typesWarning", typesWarning) || ReadItems(c, "typesError", typesError) ||
            ReadItems(c, "typesCritical", typesCritical);
    });
}

bool CmdSubscriptions::Write(XmlNode* parent, std::string_view name) const {
    XmlNode* e = WritePayload(parent, name, "trelnix:CmdSubscriptions");
    WriteHash(e, hash);
    // The four lists are written separately even though they have the same form, because the
    // element name alone carries the severity class.
    writeItemList(e, "typesInfo", typesInfo);
    writeItemList(e, "typesWarning", typesWarning);
    writeItemList(e, "typesError", typesError);
    writeItemList(e, "typesCritical", typesCritical);
    return true;
}

}  // namespace zep::agent
