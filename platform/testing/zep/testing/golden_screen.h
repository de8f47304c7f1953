// Golden screenshots: the device's screen compared with a PNG kept beside the tests, within a
// small tolerance (anti-aliased text may shift by a shade). ZEP_UPDATE_GOLDEN=1 in the
// environment writes the screen as the new golden file instead; a mismatch leaves the screen as
// NAME.actual.png in the temp folder for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/paint.h"
#include "zep/png_file.h"

namespace zep::testing {

struct GoldenTolerance {
    int channel = 40;             // the largest difference of a channel that still counts as equal
    double differingShare = 0.002;  // the share of pixels that may differ by more
};

inline void ExpectScreenMatchesGolden(const std::string& folder, const std::string& name,
                                      GoldenTolerance tolerance = {}) {
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    const std::string golden = folder + "/" + name + ".png";
    if (const char* update = std::getenv("ZEP_UPDATE_GOLDEN"); update && *update && std::string(update) != "0") {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(zep::WritePngFile(golden, screen)) << golden;
        return;
    }
    zep::ImagePixels expected;
    ASSERT_TRUE(zep::ReadPngFile(golden, &expected)) << golden << " is missing (ZEP_UPDATE_GOLDEN=1 makes it)";
    const std::string actual = (std::filesystem::temp_directory_path() / (name + ".actual.png")).string();
    if (expected.width != screen.width || expected.height != screen.height) {
        zep::WritePngFile(actual, screen);
        FAIL() << name << ": the screen is " << screen.width << "x" << screen.height << ", the golden "
               << expected.width << "x" << expected.height << " (screen left in " << actual << ")";
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < screen.argb.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            int a = static_cast<int>((screen.argb[i] >> shift) & 0xFF), b = static_cast<int>((expected.argb[i] >> shift) & 0xFF);
            if (std::abs(a - b) > tolerance.channel) {
                ++differing;
                break;
            }
        }
    }
    const auto allowed = static_cast<std::size_t>(tolerance.differingShare * static_cast<double>(screen.argb.size()));
    if (differing > allowed) {
        zep::WritePngFile(actual, screen);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from " << golden << " (at most " << allowed
                      << " may; the screen is in " << actual << ")";
    }
}

}  // namespace zep::testing
