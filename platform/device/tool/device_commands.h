// The device's life: create, install, boot, shutdown, ps, time, run.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

int CreateDevice(const Invocation& call);
int InstallDevice(const Invocation& call);
int BootDevice(const Invocation& call);
int ShutdownDevice(const Invocation& call);
int ListProcesses(const Invocation& call);
int DeviceTime(const Invocation& call);
int RunProgram(const Invocation& call);

// The host programs a boot starts as the device's services, in this order.
inline constexpr const char* kDeviceServices[] = {
    "zepclock",     // the clock service: timed application starts
    "zepfilesys",   // the file-system server (API set 20)
    "zepdevmgr",    // the device manager (API set 19) with the IP stack's hooks
    "zepsmsinbox",  // the SMS inbox and its rule clients
};

}  // namespace zep::devicetool
