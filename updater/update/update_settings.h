// Settings of the bases update.
#pragma once

#include <string>

namespace zep::update {

// The built-in update server, asked when list.vsl is missing: ZEP_UPDATE_SERVER from the
// environment when set, else kDefaultUpdateServer. A host with an optional "/path", in the
// form of a list.vsl entry.
inline constexpr const char* kDefaultUpdateServer = "update.zep.example";
std::string defaultUpdateServer();

}  // namespace zep::update
