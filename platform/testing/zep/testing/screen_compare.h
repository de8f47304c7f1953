// Compares a PNG file a presenter wrote with the device's screen as the layer composes it now.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zep/paint.h"
#include "zep/png_file.h"

namespace zep::testing {

inline void ExpectPngShowsTheScreen(const std::string& png) {
    zep::ImagePixels file, screen;
    ASSERT_TRUE(zep::ReadPngFile(png, &file)) << png;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    EXPECT_EQ(file.width, screen.width);
    EXPECT_EQ(file.height, screen.height);
    EXPECT_EQ(file.argb, screen.argb);
}

}  // namespace zep::testing
