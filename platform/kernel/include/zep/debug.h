// Kernel debug output: lines go to "\.zep\debug.log" in the device folder, and to stderr
// when ZEP_DEBUG=1.
#pragma once

#include "zep/wintypes.h"

extern "C" {
ZEPPLAT_API void OutputDebugStringW(LPCWSTR text);
ZEPPLAT_API void OutputDebugStringA(LPCSTR text);
}
