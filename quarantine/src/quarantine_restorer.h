// Writes a quarantined file's original bytes back to a destination.
#pragma once

#include "zep/wintypes.h"

namespace zep::quarantine {

// destination must already have passed IsAcceptableRestorePath. The bytes are unscrambled into
// a new file beside the destination, created exclusively and without following a symlink, which
// then replaces the destination in one step; the .ztq is deleted only after that. On failure the
// .ztq and any old destination stay as they were and nothing half-restored remains. Results: 0,
// the reader's failure (Open), HRESULT_FROM_WIN32 of the last error when the new file cannot be
// created or cannot replace the destination, E_ACCESSDENIED when writing it fails.
HRESULT RestoreQuarantineFile(const WCHAR* quarantineFile, const WCHAR* destination);

}  // namespace zep::quarantine
