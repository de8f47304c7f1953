// The device tool's registry commands: read, write and delete keys and values, and register an
// in-process server through its DllRegisterServer.
#pragma once

#include "device_tool.h"

namespace zep::devicetool {

// reg get KEY [NAME] | reg set KEY NAME TYPE VALUE | reg delete KEY [NAME]
// KEY starts with its hive (HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER or HKCU,
// HKEY_CLASSES_ROOT or HKCR); NAME "" (or none for get) is the default value. TYPE is REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ (strings parted by the two characters \0), REG_DWORD (decimal
// or 0x hex) or REG_BINARY (hex digits). Exit 0 done, 1 no such key or value (or the registry
// failed), 2 bad arguments or no device.
int RegCommand(const Invocation& call);

// regsvr MODULE: loads the module (a device path, or a name in the device's search order) and
// calls its DllRegisterServer; exit 0 when it succeeded, 1 when it failed or could not run.
int RegsvrCommand(const Invocation& call);

}  // namespace zep::devicetool
