// Built only while the platform layer has no process snapshot: there is nothing to walk, which
// is an invalid snapshot, never a clean result.
#include "system_memory_scan.h"

namespace zepe {

int ScanSystemMemory(CScanObject*) { return -1; }

}  // namespace zepe
