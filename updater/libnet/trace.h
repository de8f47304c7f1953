// The updater's trace log. Built in but switched off: isTraceEnabled() answers false, so no line
// is ever formatted or written in this build.
#pragma once

#include <string>

#include "zep/wintypes.h"

namespace zep::libnet {

int getTraceLevel();
bool isTraceEnabled();
// One line "[+] <local time> <source>(<line>): <text>" appended to the host executable's path
// with "-log.txt" for its extension, when the level is above 1 and the switch is on.
void traceLine(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A wide string as 8-bit text for a trace argument.
std::string traceText(LPCWSTR text);

}  // namespace zep::libnet
