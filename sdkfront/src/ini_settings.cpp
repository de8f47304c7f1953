/*
 * Reads settings text into a map keyed "section/key" and answers lookups as text or number.
 * Defaults go in first and Load after them, since both write the same map and the later value
 * wins. Lookups do not change the map, so an absent entry reads as empty text or 0.
 */
#include "ini_settings.h"

#include <cctype>
#include <vector>

#include "zep/fileapi.h"
#include "zep/handle.h"

namespace zepe {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

void IniSettings::Load(const WCHAR* path) {
    zep::UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return;
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    Parse(text);
}

void IniSettings::Parse(std::string_view text) {
    std::string section;
    std::size_t at = 0;
    // Returns the text from the cursor to the line end and moves the cursor past it. For
    // "a=1\r\nb" it returns "a=1" and leaves the cursor at 5.
    auto restOfLine = [&] {
        const std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at >= text.size()) break;
        if (text[at] == '#') {
            restOfLine();
        } else if (text[at] == '[') {
            ++at;
            std::string_view line = restOfLine();
            // Without a closing bracket find gives npos and the whole rest of the line becomes the
            // section.
            section = std::string(line.substr(0, line.find(']')));
        } else {
            std::string_view line = restOfLine();
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) continue;
            std::string_view value = line.substr(equals + 1);
            // An empty value is passed over, so "key=" leaves the default in place.
            if (value.empty()) continue;
            values_[section + "/" + std::string(line.substr(0, equals))] = std::string(value);
        }
    }
}

std::string IniSettings::Text(const std::string& entry) const {
    auto found = values_.find(entry);
    return found == values_.end() ? std::string() : found->second;
}

DWORD IniSettings::Number(const std::string& entry) const {
    DWORD value = 0;
    for (char c : Text(entry)) {
        // The cast keeps bytes above 127 from reaching isdigit as negative values. "300ms" gives
        // 3, 30, 300 and stops at the m.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<DWORD>(c - '0');
    }
    return value;
}

}  // namespace zepe
