/*
 * Builds quarantine file names from a source path, a date and a counter, without touching the
 * disk.
 */
#include "quarantine_name.h"

#include "zep/text.h"

namespace zep::quarantine {

std::u16string QuarantineBaseName(const WCHAR* sourcePath) {
    std::u16string_view path(sourcePath);
    const std::size_t separator = path.find_last_of(u"\\/");
    std::u16string_view name =
        separator == std::u16string_view::npos ? path : path.substr(separator + 1);
    const std::size_t dot = name.find(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    return std::u16string(name);
}

// For folder "\Q\", 7 March 2024, base "game" and counter 2 this gives "\Q\20240307_game2.ztq".
// Nothing separates base and counter, so "game1" with 2 and "game" with 12 give the same name.
std::u16string QuarantineFileName(const std::u16string& folder, const SYSTEMTIME& date,
                                  const std::u16string& baseName, int counter) {
    return zep::WideFormat(u"%s%.4d%.2d%.2d_%s%d.%s", folder.c_str(), static_cast<int>(date.wYear),
                           static_cast<int>(date.wMonth), static_cast<int>(date.wDay),
                           baseName.c_str(), counter, u"ztq");
}

}  // namespace zep::quarantine
