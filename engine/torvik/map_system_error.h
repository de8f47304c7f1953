// The ZEP error code that EVENT_ERROR reports for a system error of opening a file.
#pragma once

#include "zep/wintypes.h"

// 0 -> 0; file or path not found -> 5; access denied, device not ready -> 10; invalid data -> 4;
// any other code with bit 31 set.
int MapSystemError(DWORD error);
