// The quarantine file name: "%s%.4d%.2d%.2d_%s%d.%s" with the folder (ending in '\'), the local
// date, the source's base name, a counter and "ztq".
#pragma once

#include <string>

#include "zep/wintypes.h"

namespace zep::quarantine {

// The part of the source path after its last '\' or '/' (all of it when it has neither), cut
// at its first dot: "\Storage Card\game.tar.gz" gives "game", ".profile" gives "".
std::u16string QuarantineBaseName(const WCHAR* sourcePath);

std::u16string QuarantineFileName(const std::u16string& folder, const SYSTEMTIME& date,
                                  const std::u16string& baseName, int counter);

}  // namespace zep::quarantine
