// The named hand-shake event: it exists while a client of the monitor runs.
#pragma once

#include "zep/wintypes.h"

namespace zton {
inline constexpr LPCWSTR kHandshakeEvent = u"ZTON.SDKEvent";
}
