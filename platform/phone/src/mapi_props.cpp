/*
 * Holds a set of tagged property values and answers GetProps-style requests from it. The Add
 * methods append entries, Find matches a requested tag to one, and Answer copies the results into
 * a single MAPIAllocateBuffer block: first the SPropValue array, then the string and binary data
 * it points into. Answer sizes the block in one pass and fills it in another, and both take their
 * sizes from DataSize, so the two stay in step. The caller frees the whole block with one
 * MAPIFreeBuffer.
 */
#include "mapi_props.h"

#include <cstring>
#include <new>

namespace zep::phone {
namespace {

constexpr ULONG PT_UNSPECIFIED = 0x0000;

// Rounds up to a multiple of 8: 13 gives (13 + 7) & ~7 = 16, and 16 stays 16. This keeps each
// piece of data after the array aligned.
std::size_t Aligned(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

// Bytes a property needs behind the array. The text "abcd" takes (4 + 1) * 2 = 10, rounded to 16;
// numbers and times sit inside SPropValue and need none.
std::size_t DataSize(const PropEntry& prop) {
    switch (PROP_TYPE(prop.tag)) {
        case PT_UNICODE:
            return Aligned((prop.text.size() + 1) * sizeof(WCHAR));
        case PT_BINARY:
            return Aligned(prop.binary.size());
        default:
            return 0;
    }
}

}  // namespace

void CPropSet::AddLong(ULONG tag, LONG value) { props_.push_back(PropEntry{tag, value, {}, {}}); }
void CPropSet::AddTime(ULONG tag, LONGLONG fileTime) { props_.push_back(PropEntry{tag, fileTime, {}, {}}); }
void CPropSet::AddBinary(ULONG tag, std::vector<BYTE> value) {
    props_.push_back(PropEntry{tag, 0, std::move(value), {}});
}
void CPropSet::AddText(ULONG tag, std::u16string value) { props_.push_back(PropEntry{tag, 0, {}, std::move(value)}); }

// Ids must match, and types too unless the caller asks with PT_UNSPECIFIED. The first match in the
// order of adding wins, so a second entry with the same tag is never found here.
const PropEntry* CPropSet::Find(ULONG tag) const {
    for (const auto& prop : props_)
        if (PROP_ID(prop.tag) == PROP_ID(tag) &&
            (PROP_TYPE(tag) == PROP_TYPE(prop.tag) || PROP_TYPE(tag) == PT_UNSPECIFIED))
            return &prop;
    return nullptr;
}

HRESULT CPropSet::Answer(const SPropTagArray* tags, ULONG* count, LPSPropValue* values) const {
    if (count == nullptr || values == nullptr) return E_INVALIDARG;
    *count = 0;
    *values = nullptr;
    std::vector<const PropEntry*> found;
    std::vector<ULONG> asked;
    if (tags == nullptr) {
        for (const auto& prop : props_) {
            found.push_back(&prop);
            asked.push_back(prop.tag);
        }
    } else {
        for (ULONG i = 0; i < tags->cValues; ++i) {
            // A null is kept for a tag not found, so that answers stay in the order and number of
            // the tags asked for.
            found.push_back(Find(tags->aulPropTag[i]));
            asked.push_back(tags->aulPropTag[i]);
        }
    }
    std::size_t size = Aligned(found.size() * sizeof(SPropValue));
    for (const auto* prop : found)
        if (prop) size += DataSize(*prop);
    // MAPIAllocateBuffer takes a 32-bit size; a larger total would be cut by the cast and the
    // copies below would overrun the block.
    if (size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    LPVOID block = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(size), &block))) return E_OUTOFMEMORY;
    auto* out = static_cast<SPropValue*>(block);
    BYTE* data = static_cast<BYTE*>(block) + Aligned(found.size() * sizeof(SPropValue));
    bool missing = false;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const PropEntry* prop = found[i];
        SPropValue& value = out[i];
        // The entry keeps the requested id but gets type PT_ERROR, which is what HrGetOneProp
        // looks for.
        if (prop == nullptr) {
            missing = true;
            value.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(asked[i]));
            value.Value.err = MAPI_E_NOT_FOUND;
            continue;
        }
        value.ulPropTag = prop->tag;
        switch (PROP_TYPE(prop->tag)) {
            case PT_LONG:
                value.Value.l = static_cast<LONG>(prop->number);
                break;
            case PT_SYSTIME:
                // Splits the 64-bit time into halves: 0x0000000500000007 gives a low part of 7 and
                // a high part of 5.
                value.Value.ft = FILETIME{static_cast<DWORD>(prop->number),
                                          static_cast<DWORD>(static_cast<ULONGLONG>(prop->number) >> 32)};
                break;
            case PT_UNICODE:
                std::memcpy(data, prop->text.data(), prop->text.size() * sizeof(WCHAR));
                value.Value.lpszW = reinterpret_cast<LPWSTR>(data);  // terminator: zeroed buffer
                data += DataSize(*prop);
                break;
            case PT_BINARY:
                if (!prop->binary.empty()) std::memcpy(data, prop->binary.data(), prop->binary.size());
                value.Value.bin = SBinary{static_cast<ULONG>(prop->binary.size()), data};
                data += DataSize(*prop);
                break;
            default:
                break;
        }
    }
    *count = static_cast<ULONG>(found.size());
    *values = out;
    // MAPI_W_ERRORS_RETURNED is a success code: the values found are valid and the block still has
    // to be freed.
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

}  // namespace zep::phone
