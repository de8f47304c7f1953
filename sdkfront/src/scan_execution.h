// What a scanning thread does with one request that holds a counted engine: the scan by object
// type with the time limit, the folder walk, the delete and quarantine after a detection, the
// final records; and Report, the engines' report function.
#pragma once

#include <cstdint>

#include "zep/engine/scan_object.h"

namespace zepe {

// 0, or 3 when the Result_SM record could not be sent.
int Scan(CScanObject* request);
int Report(int ev, int par, const WCHAR* name, const void* extra, int id, int monitorID, std::intptr_t context);
void DoPostScanAction(CScanObject* request);

}  // namespace zepe
