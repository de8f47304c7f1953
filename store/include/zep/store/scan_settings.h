// SECTION_SCAN: the on-demand scan.
#pragma once

#include "zep/store/settings_ids.h"

// Scan option flags in bits 16-31 of ScanSettings::value, handed to the scan request.
inline constexpr DWORD SCAN_OPTION_ARCHIVES = 0x2;
inline constexpr DWORD SCAN_OPTION_EXECUTABLES_ONLY = 0x80;

struct ScanSettings {
    DWORD valueLock;
    // ScanAction in bits 0-7, SCAN_ASK_USER, the scan option flags in bits 16-31.
    DWORD value;
};
static_assert(sizeof(ScanSettings) == 8);

inline constexpr DWORD ScanOptionsOf(DWORD value) { return value >> 16; }
