// SECTION_STATUS: what the service reports about itself. Only the time of the last whole-device
// scan is stored; IAppHost::GetSetting fills the other fields whenever it reads the section.
#pragma once

#include "zep/engine/zep_codes.h"
#include "zep/store/settings_ids.h"

struct ProductStatus {
    DWORD protectionRunning;  // low 16 bits real-time protection, high 16 bits anti-spam
    DWORD lastFullScan;       // seconds since 1970, UTC; 0 never
    BasesInfo bases;
    DWORD scannerLoadResult;  // HRESULT of the last attempt to load the scanner
    DWORD firewallLevel;      // in force
};
static_assert(sizeof(ProductStatus) == 44);
