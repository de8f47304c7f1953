// The scan of the running processes (object type 8): each process's executable image as it lies
// in memory, then its file, over the layer's process snapshot.
#pragma once

#include "zep/engine/scan_object.h"

namespace zepe {

// 0, or -1 for an invalid snapshot.
int ScanSystemMemory(CScanObject* request);

}  // namespace zepe
