// The device folder. A device is a host folder (ZEP_DEVICE, default ./device); device paths are
// '\'-rooted UTF-16 paths mapped below it, names matched case-insensitively as the device did.
// The layer's own state (registry, named objects, stand-in stores, debug log, the process table
// "procs\", the clock offset "clock", the timed starts "runat", the boot mark "booted", the
// phone's stores "phone.db", the SMS inbox's lock "smsinbox.lock" and the services' logs) lives in
// the hidden folder "\.zep". Mounts come from the device's
// configuration file "\.zep\mounts": one line a mount, "DEVICEPATH=HOSTPATH" (UTF-8), e.g.
// "\Storage Card=/media/card".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zep/wintypes.h"

inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;

extern "C" {
// "\Program Files", "\Windows", "\Windows\StartUp", "\My Documents"...
ZEPPLAT_API BOOL SHGetSpecialFolderPath(HANDLE owner, LPWSTR path, int folder, BOOL create);
}

namespace zep {

// The device folder on the host (absolute), created 0700 on first use.
ZEPPLAT_API std::string DeviceRoot();
// Points this process at another device folder (tests make their own in a temporary folder).
ZEPPLAT_API void SetDeviceRoot(const std::string& hostFolder);
// The device folder this process points at, without making it (for readers of the device's
// state that must not lay out a device, such as the clock).
ZEPPLAT_API std::string DeviceRootIfAny();

// Changes whenever the device folder is set, so that a cache of per-device state can tell,
// with one load, that it belongs to another device (0 until the first root is set).
ZEPPLAT_API std::uint32_t DeviceRootGeneration();

enum class PathResolve {
    Existing,    // every component must exist
    ParentOnly,  // the last component may be missing (create)
};

// Maps a device path to a host path: normalises separators, matches each existing component
// case-insensitively (a missing last component keeps the case given), follows mounts, and
// refuses "..", over-long paths (ERROR_FILENAME_EXCED_RANGE) and missing folders
// (ERROR_PATH_NOT_FOUND / ERROR_FILE_NOT_FOUND). Sets the last error on failure.
ZEPPLAT_API std::optional<std::string> DeviceToHostPath(LPCWSTR devicePath, PathResolve mode);
// Maps a host path below the device folder (or a mount) back to its device path.
ZEPPLAT_API std::optional<std::u16string> HostToDevicePath(const std::string& hostPath);
// A host file name component as the device sees it (lossless for names that are not UTF-8),
// and back.
ZEPPLAT_API std::u16string HostNameToDevice(const std::string& hostName);
ZEPPLAT_API std::string DeviceNameToHost(std::u16string_view deviceName);

// Places a copy of a host file in the device's ROM as "\Windows\NAME": read-only, with the
// attributes FILE_ATTRIBUTE_INROM and FILE_ATTRIBUTE_ROMMODULE, and never written, moved,
// deleted or given other attributes by the device's programs. The device tool puts the layer's
// own programs there. An older ROM file of that name is replaced; any other file of that name is
// kept and the call fails with ERROR_ALREADY_EXISTS. ERROR_INVALID_NAME for a name that is not
// one plain file name.
ZEPPLAT_API bool InstallRomFile(std::u16string_view name, const std::string& hostSource);

}  // namespace zep
