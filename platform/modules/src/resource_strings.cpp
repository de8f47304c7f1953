// LoadStringW over the string bundles of a module (zep/resource_format.h).
#include <algorithm>

#include "module_resources.h"
#include "zep/resource.h"
#include "zep/winerror.h"

namespace {

// The string's units inside its bundle; count 0 when the bundle holds none.
struct StringRef {
    const std::uint8_t* units = nullptr;
    std::uint16_t count = 0;
};

// Strings lie end to end, each a 16-bit count and then its units, so the earlier ones are stepped
// over to reach id % 16: for id 100 that is index 4, the fifth string.
StringRef FindString(const zep::detail::ResourceBytes& bundle, UINT id) {
    std::uint32_t at = 0;
    for (UINT index = 0; index <= id % 16; ++index) {
        // at moves only past bytes already checked, so it stays within size and the subtraction
        // cannot wrap.
        if (bundle.size - at < 2) return {};
        auto count = zep::detail::ReadUnaligned<std::uint16_t>(bundle.data + at);
        at += 2;
        if (count > (bundle.size - at) / 2) return {};
        if (index == id % 16) return {bundle.data + at, count};
        at += 2u * count;
    }
    return {};
}

}  // namespace

extern "C" int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied first, so that later failures leave an empty string.
    buffer[0] = 0;
    // The cast below keeps 16 bits: 0x10000 would become id 0.
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    auto bundle = zep::detail::FindModuleResource(
        module, zep::rsrc::kTypeString, zep::rsrc::StringBundleId(static_cast<std::uint16_t>(id)));
    if (!bundle) return 0;
    StringRef text = FindString(*bundle, id);
    if (text.count == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // One unit stays free for the terminator: capacity 12 copies 11 units of a 12-unit string.
    int copied = std::min<int>(text.count, capacity - 1);
    std::memcpy(buffer, text.units, static_cast<std::size_t>(copied) * sizeof(WCHAR));
    buffer[copied] = 0;
    return copied;
}
