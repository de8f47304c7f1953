// IniSettings: the entries of zepe.ini, "section/key" to value, with their defaults.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "zep/wintypes.h"

namespace zepe {

class IniSettings {
public:
    void SetDefault(const std::string& entry, const std::string& value) { values_[entry] = value; }
    // Reads the file (8-bit text); a missing file leaves the defaults. Every entry is kept.
    void Load(const WCHAR* path);
    // Parses the text of a file.
    void Parse(std::string_view text);

    std::string Text(const std::string& entry) const;
    // The decimal value at the start of the text; 0 when it does not begin with a digit.
    DWORD Number(const std::string& entry) const;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace zepe
