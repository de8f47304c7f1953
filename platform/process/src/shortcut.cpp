// Shortcut files in the device's text form (see shortcut.h).
#include <cctype>

#include "zep/shortcut.h"
#include "zep/text.h"

namespace zep {

// Splits a shortcut's text, a number, '#' and a command, into program and arguments. The number
// must be there, but its value is not used. For example, 20#"\My App\a.exe" -x gives the program
// \My App\a.exe and the arguments -x; an unclosed quote or an empty program gives no target.
std::optional<ShortcutTarget> ParseShortcut(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == 0 || i >= text.size() || text[i] != '#') return std::nullopt;
    std::string_view command = text.substr(i + 1);
    // Trailing line ends and blanks go first, or they would end up in the arguments.
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r' || command.back() == ' '))
        command.remove_suffix(1);
    while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
    std::string_view program, rest;
    if (!command.empty() && command.front() == '"') {
        auto close = command.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        program = command.substr(1, close - 1);
        rest = command.substr(close + 1);
    } else {
        auto blank = command.find(' ');
        // With no blank, the count is npos and the whole command is the program.
        program = command.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : command.substr(blank);
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (program.empty()) return std::nullopt;
    return ShortcutTarget{Utf8ToWide(program), Utf8ToWide(rest)};
}

}  // namespace zep
