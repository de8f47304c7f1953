// Runs the device tool (`zepdevice --device ROOT WORDS`) from a test and takes its output.
#pragma once

#include <cstdio>
#include <string>

#include "zep/testing/temp_device.h"

namespace zep::testing {

// What the tool printed; *status (may be NULL) is its pclose status (0 when it succeeded).
inline std::string RunDeviceTool(const std::string& deviceRoot, const std::string& words, int* status = nullptr) {
    std::string command = BinaryDir() + "/zepdevice --device " + deviceRoot + " " + words;
    std::string out;
    int result = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        result = ::pclose(pipe);
    }
    if (status) *status = result;
    return out;
}

}  // namespace zep::testing
