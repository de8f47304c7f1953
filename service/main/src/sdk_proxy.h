// The counted services over the bound libraries: the scanner (zepe initialised, with a quarantine
// reference), anti-spam and the quarantine, and the components started and stopped by id.
#pragma once

#include "library_bindings.h"

struct IAntispamList;

namespace zep::service {

inline constexpr HRESULT E_ANTISPAM_NOT_LOADED = static_cast<HRESULT>(0x80040259u);

enum ComponentId : DWORD {
    COMPONENT_MONITOR = 1,
    COMPONENT_FIREWALL = 4,
    COMPONENT_ANTISPAM = 5,
};

inline constexpr DWORD kFirewallMasks[4] = {0, 1, 5, 7};

class CZEPSdkProxy {
public:
    static HRESULT LoadScanner(const WCHAR* folder, ReportCallback callback, int context);
    static DWORD ReleaseScanner();
    // taken (may be NULL): whether this call took a use count that ReleaseAntispam gives back.
    static HRESULT LoadAntispam(const WCHAR* folder, ReportCallback callback, int context, bool* taken = nullptr);
    static DWORD ReleaseAntispam();
    // The open list handle of list 0 (black) or 1 (white); NULL while none. Under the binding lock.
    static IAntispamList* ListHandle(int list);
    static HRESULT LoadQuarantine(const WCHAR* folder, const WCHAR* backupFolder);
    static DWORD ReleaseQuarantine();

    static DWORD ScannerUses();
    static DWORD AntispamUses();
    static DWORD QuarantineUses();
};

HRESULT StartComponent(DWORD id, const void* argument, std::uint32_t a, std::uint32_t b, std::uint32_t c);
HRESULT StartComponentDirect(DWORD id, const void* argument);
HRESULT StopComponent(DWORD id);

}  // namespace zep::service
