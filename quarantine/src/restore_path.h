// Which destinations Restore writes to. The GUI passes the source path read from the .ztq
// trailer, so the destination is outside input: only an absolute device path that names a file
// (no trailing separator) and has no "." or ".." component is taken.
#pragma once

#include "zep/wintypes.h"

namespace zep::quarantine {

bool IsAcceptableRestorePath(const WCHAR* destination);

}  // namespace zep::quarantine
