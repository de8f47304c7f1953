// The checks both anti-theft SMS commands and the lock screen make: a command's prefix, and the
// owner's code against the digest the settings keep (the code itself is never stored).
#pragma once

#include "app_host.h"
#include "zep/store/anti_theft_settings.h"

namespace zep::service {

inline constexpr std::size_t kCommandPrefixLength = 6;

// True when text begins with the six characters of prefix, ignoring case (Latin letters).
bool HasCommandPrefix(const WCHAR* text, const WCHAR* prefix);
// Digests length characters of code (UTF-16 code units, no terminator) through the host and
// compares the 16 bytes with the stored digest.
bool CodeMatchesDigest(IAppHost& host, const WCHAR* code, std::size_t length,
                       const BYTE (&stored)[ANTITHEFT_DIGEST_BYTES]);
// Reads the anti-theft settings into settings; true when they turn feature on and the code that
// follows the command's prefix in text is the owner's.
bool CommandCodeAccepted(IAppHost& host, const WCHAR* text, WORD feature, AntiTheftSettings* settings);

}  // namespace zep::service
