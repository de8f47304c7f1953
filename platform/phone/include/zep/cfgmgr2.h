// The configuration processor as the suite calls it: provisioning documents over the device's
// connection entries. A document is "<wap-provisioningdoc>" holding "<nocharacteristic
// type="..."/>" elements, each removing every entry of one kind: "CM_ProxyEntries",
// "CM_VPNEntries", "CM_WiFiEntries".
#pragma once

#include "zep/winerror.h"
#include "zep/wintypes.h"

inline constexpr DWORD CFGFLAG_PROCESS = 0x0001;
inline constexpr DWORD CFGFLAG_METADATA = 0x0002;

extern "C" {
// With CFGFLAG_PROCESS, applies the document (the whole of it is checked before any entry goes): S_OK and, when result is not NULL, the document processed in a buffer the caller frees
// with delete[]. E_INVALIDARG for a document that is not of the form above, E_NOTIMPL for a kind
// of entry the device does not keep, E_INVALIDARG without CFGFLAG_PROCESS.
ZEPPLAT_API HRESULT DMProcessConfigXML(LPCWSTR document, DWORD flags, LPWSTR* result);
}
