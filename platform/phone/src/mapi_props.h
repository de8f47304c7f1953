// The properties of a messaging object and the answer to GetProps: every value asked for in one
// MAPI buffer (strings and binaries packed after the values), a property the object lacks as
// PT_ERROR with MAPI_E_NOT_FOUND.
#pragma once

#include <string>
#include <vector>

#include "zep/mapi.h"

namespace zep::phone {

struct PropEntry {
    ULONG tag = 0;
    LONGLONG number = 0;       // PT_LONG, PT_SYSTIME
    std::vector<BYTE> binary;  // PT_BINARY
    std::u16string text;       // PT_UNICODE
};

class CPropSet {
public:
    void AddLong(ULONG tag, LONG value);
    void AddTime(ULONG tag, LONGLONG fileTime);
    void AddBinary(ULONG tag, std::vector<BYTE> value);
    void AddText(ULONG tag, std::u16string value);

    // The values of tags (every property when tags is NULL): S_OK, MAPI_W_ERRORS_RETURNED when
    // one or more are missing, E_OUTOFMEMORY.
    HRESULT Answer(const SPropTagArray* tags, ULONG* count, LPSPropValue* values) const;

private:
    const PropEntry* Find(ULONG tag) const;
    std::vector<PropEntry> props_;
};

}  // namespace zep::phone
