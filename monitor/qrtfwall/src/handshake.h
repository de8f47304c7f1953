// The named hand-shake event: it exists while a client of the filter runs.
#pragma once

#include "zep/wintypes.h"

namespace qrtfwall {
inline constexpr LPCWSTR kHandshakeEvent = u"QRTFW.SDKEvent";
}
