// The payloads of commands and their answers: each reads itself from and writes itself to an
// XML element. Readers never fail on content: a missing child leaves its field empty or 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "param_list.h"
#include "xml_node.h"
#include "zep/wintypes.h"
#include "zep/libnet/ref_ptr.h"

namespace zep::agent {

class ICmdData {
public:
    ULONG AddRef() { return ++count_; }
    ULONG Release();
    // When element's name is name: fills the object from its children, true.
    virtual bool Read(const XmlNode* element, std::string_view name) = 0;
    // Appends an element called name, with xsi:type of the payload and its children.
    virtual bool Write(XmlNode* parent, std::string_view name) const = 0;

protected:
    virtual ~ICmdData() = default;

private:
    ULONG count_ = 1;
};
using CmdDataRef = zep::libnet::RefPtr<ICmdData>;

struct ProdInfo {
    std::string productName, productVersion, installTime, dn, prodVersion;
};

struct DevInfo {
    std::string presumedName, presumedGroup;
    int32_t osType = 0, osVerMajor = 0, osVerMinor = 0;
    std::string osManufacturer, osName, osVer;
    int32_t memory = 0;
    std::string processorFamily, systemName, systemType;
};

class CmdPar : public ICmdData {
public:
    static zep::libnet::RefPtr<CmdPar> Create();
    bool Read(const XmlNode* element, std::string_view name) override;
    bool Write(XmlNode* parent, std::string_view name) const override;
    zep::libnet::RefPtr<AgentParamList> parameters = AgentParamList::Create();
};

class CmdParAndHash : public ICmdData {
public:
    static zep::libnet::RefPtr<CmdParAndHash> Create();
    bool Read(const XmlNode* element, std::string_view name) override;
    bool Write(XmlNode* parent, std::string_view name) const override;
    std::string hash;
    zep::libnet::RefPtr<AgentParamList> parameters = AgentParamList::Create();
};

class CmdHash : public ICmdData {
public:
    static zep::libnet::RefPtr<CmdHash> Create();
    bool Read(const XmlNode* element, std::string_view name) override;
    bool Write(XmlNode* parent, std::string_view name) const override;
    std::string hash;
};

class CmdAppInfo : public ICmdData {
public:
    static zep::libnet::RefPtr<CmdAppInfo> Create();
    bool Read(const XmlNode* element, std::string_view name) override;
    bool Write(XmlNode* parent, std::string_view name) const override;
    std::string hash;
    ProdInfo prodInfo;
    DevInfo devInfo;
};

class CmdAppState : public ICmdData {
public:
    static zep::libnet::RefPtr<CmdAppState> Create();
    bool Read(const XmlNode* element, std::string_view name) override;
    bool Write(XmlNode* parent, std::string_view name) const override;
    std::string hash;
    int32_t stateApp = 0, stateRTP = 0;
    std::string lastFullScan, lastUpdateTime, basesDate, basesInstallDate;
    int32_t basesRecords = 0;
};

class CmdSubscriptions : public ICmdData {
public:
    static zep::libnet::RefPtr<CmdSubscriptions> Create();
    bool Read(const XmlNode* element, std::string_view name) override;
    bool Write(XmlNode* parent, std::string_view name) const override;
    std::string hash;
    std::vector<std::string> typesInfo, typesWarning, typesError, typesCritical;
};

}  // namespace zep::agent
