// The configuration processor over the device's connection entries.
#include <cstring>
#include <new>
#include <string>

#include "provisioning_doc.h"
#include "zep/cfgmgr2.h"
#include "zep/phone.h"

namespace {

struct KindName {
    const char16_t* type;
    zep::phone::NetEntryKind kind;
};
// The entry types that can be processed. A document naming a type outside this table is refused as
// a whole with E_NOTIMPL.
constexpr KindName kKinds[] = {
    {u"CM_ProxyEntries", zep::phone::NetEntryKind::Proxy},
    {u"CM_VPNEntries", zep::phone::NetEntryKind::Vpn},
    {u"CM_WiFiEntries", zep::phone::NetEntryKind::WiFi},
};

}  // namespace

extern "C" ZEPPLAT_API HRESULT DMProcessConfigXML(LPCWSTR document, DWORD flags, LPWSTR* result) {
    if (result) *result = nullptr;
    if (document == nullptr || (flags & CFGFLAG_PROCESS) == 0) return E_INVALIDARG;
    const std::u16string_view text(document, std::char_traits<char16_t>::length(document));
    auto types = zep::phone::ParseProvisioningDoc(text);
    if (!types) return E_INVALIDARG;
    // Types are resolved to kinds in a first pass and deleted in a second, so an unsupported type
    // late in the document is found before any entry is gone. The deletions themselves aren't
    // undone: if the second kind fails, the first stays deleted.
    std::vector<zep::phone::NetEntryKind> kinds;
    for (const auto& type : *types) {
        const KindName* found = nullptr;
        for (const auto& k : kKinds)
            if (type == k.type) found = &k;
        if (found == nullptr) return E_NOTIMPL;
        kinds.push_back(found->kind);
    }
    for (auto kind : kinds)
        if (HRESULT hr = zep::phone::DeleteNetEntries(kind); FAILED(hr)) return hr;
    // The copy comes from new[] and belongs to the caller. The entries are already deleted here,
    // so E_OUTOFMEMORY doesn't mean that nothing changed.
    if (result) {
        // The processed document: what was asked, as the device applied it.
        auto* copy = new (std::nothrow) WCHAR[text.size() + 1];
        if (copy == nullptr) return E_OUTOFMEMORY;
        std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
        copy[text.size()] = 0;
        *result = copy;
    }
    return S_OK;
}
