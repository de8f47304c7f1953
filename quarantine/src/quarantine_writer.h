// Puts one file into the quarantine folder.
#pragma once

#include <string>

#include "zep/wintypes.h"

namespace zep::quarantine {

// Copies sourcePath, scrambled (direction 1, state 0), into folder (ending in '\') under the
// first free dated name, reserved by an exclusive create so that two callers never share one,
// and appends the trailer. 0 with *created set (when given); otherwise nothing of the .ztq
// remains and the result is: the last error unchanged when the source cannot be read,
// E_ACCESSDENIED when the .ztq cannot be created, HRESULT_FROM_WIN32 of the last error when
// writing it fails, E_INVALIDARG for a source path longer than 255 characters or a name that
// would not fit MAX_PATH. An info text longer than 255 characters is cut.
HRESULT WriteQuarantineFile(const std::u16string& folder, const WCHAR* sourcePath,
                            const WCHAR* info, std::u16string* created);

}  // namespace zep::quarantine
