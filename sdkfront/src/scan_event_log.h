// The detail line of a question to the client.
#pragma once

#include "zep/engine/zep_codes.h"

namespace zepe {

// At the detail level: where, the event, its parameter, name and id. An SMS question carries
// the owner's code in anti-theft commands, so its text and sender are written as lengths only.
void LogScanEvent(const char* where, const ScanEvent& event);

}  // namespace zepe
