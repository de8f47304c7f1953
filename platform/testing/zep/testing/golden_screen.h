// Compares the device's screen with a golden PNG kept beside the tests, within a tolerance (text
// is drawn by FreeType, whose rounding may move a few edge pixels). With ZEP_UPDATE_GOLDEN=1 in
// the environment the golden file is written from the screen instead, and the test passes; CI
// never sets it. A mismatch leaves the screen as "<golden>.actual.png" in the temp folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zep/paint.h"
#include "zep/png_file.h"

namespace zep::testing {

struct GoldenTolerance {
    int channel = 40;                 // a pixel differs when a channel differs by more
    double differentFraction = 0.002;  // of the screen's pixels that may differ
};

inline void ExpectScreenMatchesGolden(const std::string& goldenPath, GoldenTolerance tolerance = {}) {
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    if (const char* update = std::getenv("ZEP_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(goldenPath).parent_path());
        ASSERT_TRUE(zep::WritePngFile(goldenPath, screen)) << goldenPath;
        return;
    }
    zep::ImagePixels golden;
    ASSERT_TRUE(zep::ReadPngFile(goldenPath, &golden)) << "no golden screen " << goldenPath
                                                       << " (ZEP_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(golden.width, screen.width);
    ASSERT_EQ(golden.height, screen.height);
    std::size_t different = 0;
    for (std::size_t i = 0; i < screen.argb.size(); ++i) {
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int a = static_cast<int>((screen.argb[i] >> shift) & 0xFF), b = static_cast<int>((golden.argb[i] >> shift) & 0xFF);
            worst = std::max(worst, std::abs(a - b));
        }
        if (worst > tolerance.channel) ++different;
    }
    const auto allowed = static_cast<std::size_t>(tolerance.differentFraction * static_cast<double>(screen.argb.size()));
    if (different > allowed) {
        std::string actual = (std::filesystem::temp_directory_path() /
                              (std::filesystem::path(goldenPath).filename().string() + ".actual.png"))
                                 .string();
        zep::WritePngFile(actual, screen);
        ADD_FAILURE() << different << " pixels differ from " << goldenPath << " (at most " << allowed
                      << " may); the screen is in " << actual;
    }
}

}  // namespace zep::testing
