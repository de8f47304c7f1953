// Shortcut files (.lnk) in the device's own text form: "<count>#<command>", where the command is
// a program path, in double quotes when it holds blanks, and the words passed to it, e.g.
// 99#"\Program Files\ZEP\ZEPMain7.exe". The count is not relied on (writers put a fixed one).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zep/wintypes.h"

namespace zep {

struct ShortcutTarget {
    std::u16string program;
    std::u16string arguments;
};

// The target of a shortcut's text (8-bit, taken as UTF-8); nullopt when it is not of that form.
ZEPPLAT_API std::optional<ShortcutTarget> ParseShortcut(std::string_view text);

}  // namespace zep
