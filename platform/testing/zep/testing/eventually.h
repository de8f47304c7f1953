// For tests across processes: waiting until another process has done its part, and reading what
// it wrote.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "zep/sync.h"

namespace zep::testing {

// True as soon as the condition holds, false when it still does not after ms milliseconds. The
// deadline is generous: on a loaded host (or a sanitizer build) another process's part can take
// seconds, and a condition that holds ends the wait at once.
inline bool Eventually(const std::function<bool()>& condition, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

// The whole content of a host file, empty when it is missing.
inline std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace zep::testing
