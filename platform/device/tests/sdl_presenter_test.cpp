// The SDL2 presenter shows what the headless one captures: overlapping windows of two processes,
// read back from the presenter's window at scale 2 and compared pixel for pixel; and it plays
// the device's sounds. Runs under xvfb-run when there is no display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zep/effects.h"
#include "zep/wingdi.h"
#include "zep/winuser.h"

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

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// The presenter's command line, under xvfb-run when there is no display. The system's display
// libraries (D-Bus under SDL2) keep memory to the end: the sanitizers' leak check of the
// presenter would report theirs.
std::string Presenter(const std::string& root, const std::string& words) {
    return std::string("ASAN_OPTIONS=detect_leaks=0 ") + (HaveDisplay() ? "" : "xvfb-run -a ") +
           zep::testing::BinaryDir() + "/zepdevice --device " + root + " screen " + words;
}

bool PresenterHoldsItsLock(const std::string& root) {
    int fd = ::open((root + "/.zep/presenter.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

TEST(SdlPresenter, ShowsWhatTheHeadlessPresenterCaptures) {
    if (!HaveDisplay() && !HaveProgram("xvfb-run")) GTEST_SKIP() << "no display and no xvfb-run (package xvfb)";
    zep::testing::TempDevice device;
    zep::testing::ChildProcess helper(zep::testing::BinaryDir() + "/zeppainthelper",
                                      {device.Root(), "window", "blue", "10", "10", "100", "100", "0000FF"});
    ASSERT_EQ(helper.ReadLine(), "ready");
    // This process's window over the other's.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
    wc.lpszClassName = u"PresenterGreen";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND green = CreateWindowExW(0, u"PresenterGreen", u"green", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(green, nullptr);
    UpdateWindow(green);

    std::string shown = device.Root() + "/shown.png";
    std::string command = Presenter(device.Root(), "--scale 2 --frames 3 --save " + shown) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    zep::testing::ExpectPngShowsTheScreen(shown);
    zep::ImagePixels fromWindow;
    ASSERT_TRUE(zep::ReadPngFile(shown, &fromWindow));
    EXPECT_EQ(fromWindow.argb[20 * fromWindow.width + 20], 0xFF0000FFu);
    EXPECT_EQ(fromWindow.argb[60 * fromWindow.width + 60], 0xFF00FF00u);
    helper.Kill();
    DestroyWindow(green);
    UnregisterClassW(u"PresenterGreen", nullptr);
}

TEST(SdlPresenter, PlaysTheWaveSoundsOfTheDevicesPrograms) {
    if (!HaveDisplay() && !HaveProgram("xvfb-run")) GTEST_SKIP() << "no display and no xvfb-run (package xvfb)";
    zep::testing::TempDevice device;
    std::filesystem::create_directories(device.Root() + "/.zep");
    std::string shown = device.Root() + "/shown.png";
    // SDL2's silent audio driver: the machine need not have a sound card.
    zep::testing::ChildProcess presenter(
        "/bin/sh", {"-c", "SDL_AUDIODRIVER=dummy " + Presenter(device.Root(), "--frames 40 --save " + shown) +
                              " >/dev/null 2>&1"});
    for (int i = 0; i < 500 && !PresenterHoldsItsLock(device.Root()); ++i) ::usleep(10000);
    ASSERT_TRUE(PresenterHoldsItsLock(device.Root()));

    // A wave of 100 samples: 8 kHz, mono, 8 bits.
    std::vector<unsigned char> wave = {'R', 'I', 'F', 'F', 136, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                       16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                                       'd', 'a', 't', 'a', 100, 0, 0, 0};
    wave.resize(144, 0x80);
    ASSERT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(wave.data()), nullptr, SND_MEMORY | SND_SYNC));
    EXPECT_EQ(presenter.Wait(), 0);
    auto effects = zep::RecordedEffects();
    ASSERT_EQ(effects.size(), 2u);
    std::string queued = effects[0].substr(effects[0].rfind(' ') + 1);
    EXPECT_NE(effects[0].find("sound wave 144 bytes queued "), std::string::npos) << effects[0];
    EXPECT_NE(effects[1].find("sound played " + queued), std::string::npos) << effects[1];
    EXPECT_FALSE(std::filesystem::exists(device.Root() + "/.zep/sounds/" + queued));
}

}  // namespace
