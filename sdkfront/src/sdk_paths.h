// The bases path and temp folder rules of the SDK front.
#pragma once

#include <string>

#include "zep/wintypes.h"

namespace zepe {

inline constexpr std::size_t SDK_PATH_CHARS = 261;

// A failed call keeps the previous bases path.
HRESULT SetBasesPath(const WCHAR* path);
// "zeptemp" below the folder (the system's temp folder for an empty one), created with its
// parents and handed to the engine.
HRESULT SetTempFolder(const WCHAR* folder);
// Deletes a folder with everything in it.
void DeleteTree(const std::u16string& folder);

}  // namespace zepe
