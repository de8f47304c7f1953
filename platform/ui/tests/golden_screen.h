// Golden screenshots: the device's screen compared with a PNG kept under tests/golden/, within a
// small tolerance (anti-aliased text may differ by a few levels between font builds). With
// ZEP_UPDATE_GOLDEN=1 in the environment the screen is written as the new golden picture instead;
// a mismatch writes the screen as "<name>.actual.png" in the temp folder's "zep-golden" for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/paint.h"
#include "zep/png_file.h"

namespace zep::testing {

inline std::string GoldenPath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png")).string();
}

// A pixel differs when a channel is off by more than channelTolerance; the pictures match when at
// most pixelTolerance of all pixels differ.
inline void ExpectScreenMatchesGolden(const std::string& name, int channelTolerance = 40,
                                      double pixelTolerance = 0.005) {
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    const std::string golden = GoldenPath(name);
    if (const char* update = std::getenv("ZEP_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        ASSERT_TRUE(zep::WritePngFile(golden, screen)) << golden;
        return;
    }
    zep::ImagePixels expected;
    ASSERT_TRUE(zep::ReadPngFile(golden, &expected)) << "no golden picture " << golden
                                                     << " (ZEP_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(expected.width, screen.width) << name;
    ASSERT_EQ(expected.height, screen.height) << name;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < screen.argb.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            int a = static_cast<int>((screen.argb[i] >> shift) & 0xFF), b = static_cast<int>((expected.argb[i] >> shift) & 0xFF);
            if (std::abs(a - b) > channelTolerance) {
                ++differing;
                break;
            }
        }
    }
    const double share = static_cast<double>(differing) / static_cast<double>(screen.argb.size());
    if (share > pixelTolerance) {
        auto folder = std::filesystem::temp_directory_path() / "zep-golden";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::string actual = (folder / (name + ".actual.png")).string();
        zep::WritePngFile(actual, screen);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from " << golden << " (screen in " << actual << ")";
    }
}

}  // namespace zep::testing
