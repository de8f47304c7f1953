// The entry ids of the SMS store: the four flag bytes, the store's mark, the kind of object
// (MAPI_STORE, MAPI_FOLDER, MAPI_MESSAGE) and its number. Byte-exact: callers keep them.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "zep/mapi.h"

namespace zep::phone {

struct CSmsEntryId {
    BYTE abFlags[4];
    BYTE mark[4];
    DWORD kind;
    DWORD number;
};
static_assert(sizeof(CSmsEntryId) == 16);

inline constexpr BYTE kSmsStoreMark[4] = {'Z', 'S', 'M', 'S'};
inline constexpr DWORD kSmsStoreNumber = 1;

inline std::vector<BYTE> MakeEntryId(DWORD kind, DWORD number) {
    CSmsEntryId id{};
    std::memcpy(id.mark, kSmsStoreMark, sizeof(id.mark));
    id.kind = kind;
    id.number = number;
    const auto* bytes = reinterpret_cast<const BYTE*>(&id);
    return std::vector<BYTE>(bytes, bytes + sizeof(id));
}

// The id when the bytes are an entry id of this store, else nothing.
inline std::optional<CSmsEntryId> ParseEntryId(ULONG size, const void* bytes) {
    if (bytes == nullptr || size != sizeof(CSmsEntryId)) return std::nullopt;
    CSmsEntryId id;
    std::memcpy(&id, bytes, sizeof(id));
    if (std::memcmp(id.mark, kSmsStoreMark, sizeof(id.mark)) != 0) return std::nullopt;
    if (id.kind != MAPI_STORE && id.kind != MAPI_FOLDER && id.kind != MAPI_MESSAGE) return std::nullopt;
    return id;
}

}  // namespace zep::phone
