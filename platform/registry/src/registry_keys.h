// The process's table of opened keys. An HKEY is a number of this table, never reused, so a
// stale or forged handle fails instead of reaching another key.
#pragma once

#include <cstdint>

#include "zep/winreg.h"

namespace zep::registry {

struct OpenKey {
    std::int64_t id = 0;             // the key's row in the store
    std::uint64_t generation = 0;    // the store (device) it was opened in
};

HKEY InsertKey(const OpenKey& key);
// False for a handle this table did not give out or that was closed.
bool LookupKey(HKEY handle, OpenKey* key);
bool RemoveKey(HKEY handle);

}  // namespace zep::registry
