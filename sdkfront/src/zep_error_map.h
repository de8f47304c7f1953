// ZepErrorFromSystemError: system error codes, and the engines' codes formed as 0x80000000 plus
// a number, as ZEP codes.
#pragma once

#include "zep/wintypes.h"

namespace zepe {

// 0 only for success: an unlisted failure is ZEP_ERROR_FAILED, so that a failed delete or
// quarantine is never reported as nothing.
int ZepErrorFromSystemError(DWORD code);

}  // namespace zepe
