// The library's load routine: inside the device manager it starts the command thread and
// registers the packet filter with "IPD0:"; in every other process it does nothing more.
#include <cstdint>

#include "firewall_thread.h"
#include "packet_filter.h"
#include "zep/apiset.h"
#include "zep/devmgr.h"
#include "zep/objbase.h"
#include "zep/windows.h"

namespace qrtfwall {
namespace {

HMODULE g_module = nullptr;

bool InDeviceManager() { return zep::IsApiSetServer(SH_COMM); }

bool RegisterFilter() {
    DWORD token = zep::RegisterObjectToken(zep::TokenKind::PacketHook, reinterpret_cast<void*>(&PacketFilter));
    if (token == 0) return false;
    zep::UniqueHandle device(CreateFileW(u"IPD0:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!device) return false;
    IpHookRegistration record{token, 0xFFFFFFFFu, 1, {0, 0, 0}};
    DWORD returned = 0;
    return DeviceIoControl(device.get(), IOCTL_IP_PACKET_HOOK, &record, sizeof(record), nullptr, 0,
                           &returned, nullptr) != 0;
}

__attribute__((constructor)) void OnLoad() {
    g_module = zep::CurrentModule();
    if (!InDeviceManager()) return;
    bool started = StartFirewallThread();
    bool registered = RegisterFilter();
    if (started && !registered) StopFirewallThread();
}

}  // namespace
}  // namespace qrtfwall
