// The bases download: the index from one server, then the bases file when the index is newer;
// or the walk over the update-server list.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "zep/update/update_callback.h"
#include "zep/wintypes.h"

namespace zep::update {

UpdateResult downloadBasesFrom(LPCWSTR url, LPCWSTR destination, DWORD installedDate);

// Walks list.vsl starting at entry now % count (now: seconds since 1970, time() by default).
UpdateResult downloadFromServerList(LPCWSTR destination, DWORD installedDate,
                                    IUpdateCallback* callback, std::time_t now);

// A path from the index as a request target: spaces and characters outside printable ASCII
// percent-encoded (as their ANSI bytes, which the server named the file with); nothing when
// it holds a control character.
std::optional<std::u16string> indexPathToTarget(std::u16string_view path);

}  // namespace zep::update
