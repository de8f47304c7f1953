// What the resource compiler writes: the blob (zep/resource_format.h), a C++ source that puts
// it into the module's resource note, and a dependency file for the build.
#pragma once

#include <string>
#include <vector>

#include "rc_compiler.h"

namespace zep::rc {

std::vector<std::uint8_t> MakeBlob(const std::map<ResourceKey, std::vector<std::uint8_t>>& resources);

// The source includes the blob file by its path, which must hold no quote, backslash or
// control character; false with error set otherwise.
bool WriteNoteSource(const std::string& sourcePath, const std::string& blobPath,
                     std::size_t blobSize, std::string* error);

bool WriteDepfile(const std::string& depfilePath, const std::string& target,
                  const std::vector<std::string>& inputs);

}  // namespace zep::rc
