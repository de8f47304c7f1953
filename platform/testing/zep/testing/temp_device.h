// A device of its own for each test: a fresh folder under the system's temp folder, removed
// again when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/device.h"

namespace zep::testing {

class TempDevice {
public:
    TempDevice() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zepdev-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        zep::SetDeviceRoot(root_);
    }
    ~TempDevice() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;

    const std::string& Root() const { return root_; }
    // Host path of a device path given with '/' separators, without resolving case.
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
};

// Folder that holds the built programs and libraries (set by CTest; next to the test otherwise).
inline std::string BinaryDir() {
    if (const char* dir = std::getenv("ZEP_TEST_BIN")) return dir;
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

}  // namespace zep::testing
