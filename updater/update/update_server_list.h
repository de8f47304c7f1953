// The update-server list list.vsl beside the host executable: scrambled 8-bit text (the ANSI
// code page) of entries each introduced by '$', each a host optionally followed by '/' and a
// path. Read, never written.
#pragma once

#include <string>
#include <vector>

#include "zep/wintypes.h"

namespace zep::update {

inline constexpr size_t kMaxServerEntries = 50;
// Only the first 64 KiB of list.vsl are read.
inline constexpr DWORD kMaxServerListBytes = 64 * 1024;

// Splits the plain text (up to its first NUL) into at most 50 entries; text before the first
// '$' is ignored.
std::vector<std::string> splitServerList(const char* plainText);

enum class ServerListStatus { Loaded, Missing, Unreadable };

// Reads and unscrambles the list at the given device path (its first kMaxServerListBytes).
ServerListStatus loadServerList(LPCWSTR path, std::vector<std::string>* entries);

// The device path of list.vsl: the folder of the host executable.
std::u16string serverListPath();

}  // namespace zep::update
