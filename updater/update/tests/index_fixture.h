// Update indexes as servers publish them: the keys after the section marker, with the 5 bytes
// between a value and the next key that the format relies on.
#pragma once

#include <string>

namespace zep::testing {

inline std::string MakeIndex(const std::string& date, const std::string& relativePath,
                             const std::string& fileName, const std::string& before = "") {
    return "<?xml version=\"1.0\"?>\r\n<Update>\r\n" + before + "<ZEP20SYM\r\n\t\tFileDate=\"" + date +
           "\"\r\n\t\tRelativeSrvPath=\"" + relativePath + "\"\r\n\t\tFilename=\"" + fileName +
           "\"\r\n\t\tFileSign=\"0123456789abcdef\"/>\r\n</Update>\r\n";
}

}  // namespace zep::testing
