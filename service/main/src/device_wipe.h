// The wipe the "CLEAN:" command runs: the owner's data chosen in the anti-theft options.
#pragma once

#include "zep/store/anti_theft_settings.h"

namespace zep::service {

// Runs the steps the options of settings choose, in their order, on the calling thread.
void WipeDevice(const AntiTheftSettings& settings, DWORD reserved);

}  // namespace zep::service
