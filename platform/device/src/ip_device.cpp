// The device "IPD0:": registers and removes the IP stack's packet hooks.
#include <memory>

#include "zep/devmgr.h"
#include "zep/iphook.h"
#include "zep/objbase.h"
#include "zep/winerror.h"

namespace zep {
namespace {

class CIpDevice : public IStreamDevice {
public:
    BOOL IoControl(DWORD code, const void* in, DWORD inBytes, void*, DWORD, DWORD* returned) override {
        *returned = 0;
        if (code != IOCTL_IP_PACKET_HOOK) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        if (in == nullptr || inBytes < sizeof(IpHookRegistration)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        IpHookRegistration record;
        __builtin_memcpy(&record, in, sizeof(record));
        // The callback travels as a token of this process: only a registered hook is called.
        void* hook = LookupObjectToken(TokenKind::PacketHook, record.callback);
        if (hook == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!ChangeIpHook(reinterpret_cast<IpPacketHook>(hook), record.priority, record.add != 0)) {
            SetLastError(record.add != 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }
};

}  // namespace

bool RegisterIpDevice() {
    try {
        return RegisterStreamDevice(u"IPD0:", std::make_shared<CIpDevice>());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zep
