// Stream devices of the device manager ("IPD0:"). A device name is three letters, a digit and a
// colon. CreateFileW of such a name opens the device through the device manager's API set, so it
// succeeds only inside the device manager (ERROR_FILE_NOT_FOUND elsewhere or for an unknown
// name); DeviceIoControl sends the open device a control code.
#pragma once

#include <memory>
#include <string_view>

#include "zep/wintypes.h"

extern "C" {
ZEPPLAT_API BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inBytes, LPVOID out,
                                 DWORD outBytes, LPDWORD returned, LPVOID overlapped);
}

namespace zep {

class IStreamDevice {
public:
    virtual ~IStreamDevice() = default;
    // Same contract as DeviceIoControl: TRUE, or FALSE with the last error set.
    virtual BOOL IoControl(DWORD code, const void* in, DWORD inBytes, void* out, DWORD outBytes,
                           DWORD* returned) = 0;
};

// True for "IPD0:" and the like (case does not matter).
ZEPPLAT_API bool IsStreamDeviceName(LPCWSTR name);
// Adds a device of this process under its name; false when the name is taken or not a device name.
ZEPPLAT_API bool RegisterStreamDevice(std::u16string_view name, std::shared_ptr<IStreamDevice> device);
// The device manager set's own open method (COMM_METHOD_OPEN_DEVICE).
ZEPPLAT_API HANDLE OpenStreamDevice(LPCWSTR name, DWORD access, DWORD share);
// What CreateFileW does with a device name: the open method of the served device manager set.
ZEPPLAT_API HANDLE CreateStreamDeviceFile(LPCWSTR name, DWORD access, DWORD share);

}  // namespace zep
