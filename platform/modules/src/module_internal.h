// Internal to the layer: device names of module files and the process image (module.h).
#pragma once

#include <string>
#include <string_view>

namespace zep::detail {

// Where the process image lives on the device when nothing else says so.
inline constexpr char16_t kDefaultProgramFolder[] = u"\\Program Files\\ZEP";

// The running executable on the host, and its folder (the build's bin folder for the suite's
// programs and tests).
std::string ExecutableHostPath();
std::string ExecutableHostFolder();
// The device path of the process image and its folder (no trailing '\', "\" for the root).
std::u16string ProcessImagePath();
std::u16string ProcessImageFolder();
// "zepe.so" <-> "zepe.dll"; a device name without suffix gets ".so", ".exe" is dropped.
std::u16string DeviceModuleName(const std::string& hostName);
std::string HostModuleName(std::u16string_view deviceName);
// The device path a loaded module file answers to.
std::u16string DeviceModulePath(const std::string& hostPath);

// The loader's handle of the process image.
void* MainProgramHandle();
// True for the process image and for a handle of a module that is still loaded.
bool IsLiveModule(void* handle);
// The host file of a device module name (LoadLibraryW's search order; the process image by
// its own device name or path too); empty when there is none.
std::string ResolveModuleHostPath(std::u16string_view name);
// Drops what the resource calls keep of a module (its directory, its shared icons); called
// when a load of it is freed.
void ForgetModuleResources(void* handle);

}  // namespace zep::detail
