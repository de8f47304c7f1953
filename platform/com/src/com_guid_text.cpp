// GUID text as the registry and the servers write it: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <optional>

#include "zep/objbase.h"

namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";
// Where each of the 16 bytes' two digits start in the text (in GUID field order).
constexpr int kDigitAt[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

// Gives 0 to 15 for a digit of either case and -1 for anything else, which Parse takes as a
// refusal.
int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Shifts put the most significant byte first, so the result follows the order of the digits in the
// text whatever the machine's byte order: Data1 0x37E1D2D0 gives 37, E1, D2, D0.
void Bytes(const GUID& guid, BYTE out[16]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(guid.Data1 >> (24 - 8 * i));
    out[4] = static_cast<BYTE>(guid.Data2 >> 8);
    out[5] = static_cast<BYTE>(guid.Data2);
    out[6] = static_cast<BYTE>(guid.Data3 >> 8);
    out[7] = static_cast<BYTE>(guid.Data3);
    for (int i = 0; i < 8; ++i) out[8 + i] = guid.Data4[i];
}

std::optional<GUID> Parse(LPCOLESTR text) {
    // Finding 38 characters before any zero proves that indexes up to 38 can be read, so the
    // checks below need no length of their own.
    for (int i = 0; i < ZEP_GUID_STRING_SIZE - 1; ++i)
        if (text[i] == 0) return std::nullopt;
    if (text[38] != 0 || text[0] != u'{' || text[37] != u'}') return std::nullopt;
    for (int dash : {9, 14, 19, 24})
        if (text[dash] != u'-') return std::nullopt;
    BYTE b[16];
    for (int i = 0; i < 16; ++i) {
        int high = HexDigit(text[kDigitAt[i]]);
        int low = HexDigit(text[kDigitAt[i] + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The digits '3' and '7' give 3 << 4 | 7 = 0x37.
        b[i] = static_cast<BYTE>(high << 4 | low);
    }
    GUID guid{};
    guid.Data1 = DWORD{b[0]} << 24 | DWORD{b[1]} << 16 | DWORD{b[2]} << 8 | b[3];
    guid.Data2 = static_cast<WORD>(b[4] << 8 | b[5]);
    guid.Data3 = static_cast<WORD>(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = b[8 + i];
    return guid;
}

}  // namespace

extern "C" {

int StringFromGUID2(REFIID guid, LPOLESTR text, int size) {
    if (!text || size < ZEP_GUID_STRING_SIZE) return 0;
    BYTE b[16];
    Bytes(guid, b);
    // Dashes go everywhere first; braces, the final zero and the digits then overwrite all but
    // positions 9, 14, 19 and 24.
    for (int i = 0; i < ZEP_GUID_STRING_SIZE - 1; ++i) text[i] = u'-';
    text[0] = u'{';
    text[37] = u'}';
    text[38] = 0;
    for (int i = 0; i < 16; ++i) {
        text[kDigitAt[i]] = kHex[b[i] >> 4];
        text[kDigitAt[i] + 1] = kHex[b[i] & 0xF];
    }
    return ZEP_GUID_STRING_SIZE;
}

// NULL text counts as the null class and succeeds; text that does not parse leaves *clsid as it
// was.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    auto guid = Parse(text);
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    if (!text) {
        *iid = CLSID_NULL;
        return S_OK;
    }
    auto guid = Parse(text);
    if (!guid) return E_INVALIDARG;
    *iid = *guid;
    return S_OK;
}
}
