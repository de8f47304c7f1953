// MAPI buffers and the one-property read over IMAPIProp::GetProps.
#include <cstdlib>

#include "zep/mapi.h"

extern "C" {

const IID IID_IMailRuleClient = {
    0x96D2552D, 0xB83B, 0x4B48, {0x8E, 0x89, 0xDC, 0xC2, 0x65, 0x12, 0xDB, 0xA4}};
const IID IID_IMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IMAPIFolder = {0x0002030C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IMsgStore = {0x00020306, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IMAPITable = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IMAPISession = {0x00020300, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The memory is zeroed, which CPropSet::Answer relies on for its string terminators. A size of 0
// allocates one byte, since calloc(1, 0) may return null and would look like a failure.
ZEPPLAT_API SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
    if (buffer == nullptr) return E_INVALIDARG;
    *buffer = std::calloc(1, size ? size : 1);
    return *buffer ? S_OK : E_OUTOFMEMORY;
}

ZEPPLAT_API ULONG MAPIFreeBuffer(LPVOID buffer) {
    std::free(buffer);
    return 0;
}

ZEPPLAT_API HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, LPSPropValue* prop) {
    if (object == nullptr || prop == nullptr) return E_INVALIDARG;
    *prop = nullptr;
    SPropTagArray tags{1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = object->GetProps(&tags, MAPI_UNICODE, &count, &values);
    if (FAILED(hr)) return hr;
    // A property the object lacks can come back under a success code, as an entry of type
    // PT_ERROR, so FAILED(hr) alone doesn't catch it.
    if (values == nullptr || count != 1 || PROP_TYPE(values->ulPropTag) == PT_ERROR) {
        // The error has to be read before the buffer holding it is freed. If it isn't a failure
        // code, MAPI_E_NOT_FOUND replaces it, so success is never returned with a null *prop.
        const HRESULT missing = values && count == 1 ? values->Value.err : MAPI_E_NOT_FOUND;
        MAPIFreeBuffer(values);
        return FAILED(missing) ? missing : MAPI_E_NOT_FOUND;
    }
    *prop = values;
    return S_OK;
}

}  // extern "C"
