// The command line of this process (GetCommandLineW) and its split into words.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "zep/process.h"
#include "zep/text.h"

namespace {

// Taken once at load: ZEP_CMDLINE from the parent's CreateProcessW, else the words of the host's
// own command line. The variable is removed so that host programs started later do not take it.
std::u16string& CommandLine() {
    static std::u16string* line = [] {
        auto* text = new std::u16string;  // lives until exit, after every static
        if (const char* given = std::getenv("ZEP_CMDLINE")) {
            *text = zep::Utf8ToWide(given);
            return text;
        }
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t start = all.find('\0');
        bool first = true;
        while (start != std::string::npos && start + 1 < all.size()) {
            std::size_t end = all.find('\0', start + 1);
            std::string word = all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            if (!first) *text += u' ';
            first = false;
            std::u16string wide;
            for (char16_t c : zep::Utf8ToWide(word)) {
                if (c == u'"') wide += u'\\';
                wide += c;
            }
            bool quote = word.find_first_of(" \t") != std::string::npos || word.empty();
            *text += quote ? u"\"" + wide + u"\"" : wide;
            start = end;
        }
        return text;
    }();
    return *line;
}

const bool g_taken = [] {
    CommandLine();
    ::unsetenv("ZEP_CMDLINE");
    return true;
}();

}  // namespace

extern "C" LPWSTR GetCommandLineW() {
    (void)g_taken;
    return CommandLine().data();
}

namespace zep {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string word;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            char16_t c = line[i];
            if (c == u'\\' && i + 1 < line.size() && line[i + 1] == u'"') {
                word += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u' ' || c == u'\t')) {
                break;
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace zep
