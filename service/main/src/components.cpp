// Components by id: the file monitor inside zepe, the packet filter qrtfwall, anti-spam.
#include <atomic>
#include <mutex>

#include "antispam_binding.h"
#include "qrtfwall/firewall.h"
#include "sdk_proxy.h"
#include "zep/module.h"

namespace zep::service {
namespace {

// The packet filter's handle of the latest start, kept for the stop; never freed.
std::atomic<HMODULE> g_firewall{nullptr};

using ClientProc = BOOL (*)();
using SendProc = BOOL (*)(const FirewallCommand*);

// argument points to a WORD holding the level, 0 to 3, which picks the mask sent once the client
// runs.
HRESULT StartFirewall(const void* argument) {
    if (!argument) return E_FAIL;
    HMODULE module = LoadLibraryW(u"qrtfwall.dll");
    if (!module) return E_FAIL;
    g_firewall = module;
    auto start = reinterpret_cast<ClientProc>(GetProcAddressW(module, u"start_client"));
    auto send = reinterpret_cast<SendProc>(GetProcAddressW(module, u"send_command"));
    if (!start || !send) return E_FAIL;
    WORD level = *static_cast<const WORD*>(argument);
    // Tested before the level indexes kFirewallMasks and before start(), so a level of 4 fails
    // here with the client not started.
    if (level > 3) return E_FAIL;
    if (!start()) return E_FAIL;
    FirewallCommand command{FW_CMD_SET_MASK, kFirewallMasks[level]};
    return send(&command) ? S_OK : E_FAIL;
}

// Works on the handle the latest StartFirewall stored: E_FAIL when none was loaded yet, or when
// stop_client is absent or returns FALSE.
HRESULT StopFirewall() {
    HMODULE module = g_firewall;
    if (!module) return E_FAIL;
    auto stop = reinterpret_cast<ClientProc>(GetProcAddressW(module, u"stop_client"));
    return stop && stop() ? S_OK : E_FAIL;
}

// The object is used under the binding lock, so no release frees the library meanwhile.
HRESULT StartAntispam(const WCHAR* folder) {
    std::lock_guard lock(BindingLock());
    IAntispam* object = AntispamObjectRef();
    if (!object) return E_FAIL;
    HRESULT hr = object->SetFolder(folder);
    // Only an exact S_OK goes on to Apply; another result, even a success code such as S_FALSE, is
    // returned as it is.
    if (hr == S_OK) hr = object->Apply();
    object->Release();
    return hr;
}

HRESULT StopAntispam() {
    std::lock_guard lock(BindingLock());
    IAntispam* object = AntispamObjectRef();
    if (!object) return E_FAIL;
    HRESULT hr = object->Stop();
    object->Release();
    return hr;
}

}  // namespace

// a, b and c reach only the monitor, whose call goes through the zepe table and gives E_NOTIMPL
// while the stubs are in place.
HRESULT StartComponent(DWORD id, const void* argument, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (!Zepe().components) return E_NOTIMPL;
    if (id == COMPONENT_MONITOR)
        return Zepe().addMonitor.load()(1, static_cast<const WCHAR*>(argument), a, static_cast<int>(b), c);
    return StartComponentDirect(id, argument);
}

// Does not look at the components flag and has no monitor case, so COMPONENT_MONITOR ends in
// E_FAIL here.
HRESULT StartComponentDirect(DWORD id, const void* argument) {
    switch (id) {
        case COMPONENT_FIREWALL:
            return StartFirewall(argument);
        case COMPONENT_ANTISPAM:
            return StartAntispam(static_cast<const WCHAR*>(argument));
        default:
            return E_FAIL;
    }
}

HRESULT StopComponent(DWORD id) {
    if (!Zepe().components) return E_NOTIMPL;
    switch (id) {
        case COMPONENT_MONITOR:
            // The same 1 that StartComponent passes to addMonitor; the two must stay equal for the
            // stop to name the monitor that was started.
            return Zepe().removeMonitor.load()(1);
        case COMPONENT_FIREWALL:
            return StopFirewall();
        case COMPONENT_ANTISPAM:
            return StopAntispam();
        default:
            return E_FAIL;
    }
}

}  // namespace zep::service
