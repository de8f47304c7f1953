// Internal to the layer: the resources of a loaded module, found through its program headers.
#pragma once

#include <optional>

#include "resource_directory.h"
#include "zep/wintypes.h"

namespace zep::detail {

// The directory of a module's resources (NULL: the process image), cached until a load of the
// module is freed. nullopt with ERROR_INVALID_HANDLE for a handle of no loaded module, or
// ERROR_RESOURCE_DATA_NOT_FOUND when the module carries no resources.
std::optional<CResourceDirectory> ResourcesOf(HMODULE module);

// The data of (type, id); nullopt with the last error of FindResourceW.
std::optional<ResourceBytes> FindModuleResource(HMODULE module, std::uint16_t type,
                                                std::uint16_t id);

// Releases the shared icons of a module (resource_images.cpp).
void ForgetSharedIcons(void* handle);

}  // namespace zep::detail
