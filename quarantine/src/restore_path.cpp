/*
 * Judges a restore destination by its text alone, without asking the file system: first its length
 * and both ends, then each component between separators.
 */
#include "restore_path.h"

#include <string_view>

#include "zep/text.h"

namespace zep::quarantine {

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool IsAcceptableRestorePath(const WCHAR* destination) {
    if (destination == nullptr) return false;
    const std::size_t length = zep::WideLengthBounded(destination, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const std::u16string_view path(destination, length);
    if (!IsSeparator(path.front()) || IsSeparator(path.back())) return false;

    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && !IsSeparator(path[end])) ++end;
        const std::u16string_view component = path.substr(start, end - start);
        // Whole components are compared, so \Src\..game...exe passes while \Src\..\game.exe is
        // refused at its second component.
        if (component == u"." || component == u"..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace zep::quarantine
