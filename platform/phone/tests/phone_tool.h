// Runs the device tool on a test's device and gives back what it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace zep::testing {

inline std::string RunPhoneTool(const TempDevice& device, std::vector<std::string> args, int status = 0) {
    args.insert(args.begin(), {"--device", device.Root()});
    ChildProcess run(BinaryDir() + "/zepdevice", args);
    std::string out, line;
    while (!(line = run.ReadLine()).empty()) out += line + "\n";
    EXPECT_EQ(run.Wait(), status);
    return out;
}

}  // namespace zep::testing
