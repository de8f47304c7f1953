// The SDL2 presenter shows what the headless one captures: a window of another process drawn,
// read back from the presenter's window at scale 2 and compared pixel for pixel. Runs under
// xvfb-run when there is no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zep/paint.h"
#include "zep/png_file.h"
#include "zep/testing/screen_compare.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace {

bool HaveProgram(const char* name) {
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

TEST(SdlPresenter, ShowsWhatTheHeadlessPresenterCaptures) {
    const char* display = std::getenv("DISPLAY");
    const bool direct = display && *display;
    if (!direct && !HaveProgram("xvfb-run")) GTEST_SKIP() << "no display and no xvfb-run (package xvfb)";
    zep::testing::TempDevice device;
    zep::testing::ChildProcess helper(zep::testing::BinaryDir() + "/zeppainthelper",
                                      {device.Root(), "window", "blue", "10", "10", "100", "100", "0000FF"});
    ASSERT_EQ(helper.ReadLine(), "ready");

    std::string shown = device.Root() + "/shown.png";
    // The system's display libraries (D-Bus under SDL2) keep memory to the end: the sanitizers'
    // leak check of the presenter would report theirs.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") +
                          (direct ? std::string() : std::string("xvfb-run -a ")) + zep::testing::BinaryDir() +
                          "/zepdevice --device " + device.Root() + " screen --scale 2 --frames 3 --save " + shown +
                          " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    zep::testing::ExpectPngShowsTheScreen(shown);
    zep::ImagePixels fromWindow;
    ASSERT_TRUE(zep::ReadPngFile(shown, &fromWindow));
    EXPECT_EQ(fromWindow.argb[20 * fromWindow.width + 20], 0xFF0000FFu);
    helper.Kill();
}

}  // namespace
