// Golden screenshots of the controls and of a message box on each platform type: the device's
// screen is compared with the PNG files in golden/ beside this file, pixel by pixel within a
// small tolerance (font rendering may differ a little between library versions).
//
// ZEP_UPDATE_GOLDEN=1 writes the screens as the new golden files instead (never under CI, which
// compares only); look at them before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialog_test_support.h"
#include "zep/message_box.h"
#include "zep/png_file.h"

namespace {

using namespace zep::testing;

constexpr int IDD_EVERY = 300;
constexpr int kChannelTolerance = 24;    // per colour channel
constexpr double kPixelTolerance = 0.004;  // of the screen's pixels may differ more

std::string GoldenPath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png")).string();
}

bool Updating() {
    const char* update = std::getenv("ZEP_UPDATE_GOLDEN");
    return update && *update && std::string(update) != "0";
}

// Compares the screen now with the golden file of that name (or writes it when updating).
void ExpectScreenMatches(const std::string& name) {
    zep::ImagePixels screen;
    ASSERT_TRUE(zep::CaptureScreen(&screen));
    const std::string path = GoldenPath(name);
    if (Updating()) {
        const char* ci = std::getenv("CI");
        ASSERT_FALSE(ci && std::string(ci) == "true") << "CI compares golden files, it never writes them";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(zep::WritePngFile(path, screen)) << path;
        return;
    }
    zep::ImagePixels golden;
    ASSERT_TRUE(zep::ReadPngFile(path, &golden)) << "missing golden file " << path
                                                 << " (ZEP_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(golden.width, screen.width);
    ASSERT_EQ(golden.height, screen.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < screen.argb.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16}) {
            int a = static_cast<int>((screen.argb[i] >> shift) & 0xFF), b = static_cast<int>((golden.argb[i] >> shift) & 0xFF);
            worst = std::max(worst, std::abs(a - b));
        }
        if (worst > kChannelTolerance) ++differing;
    }
    EXPECT_LE(static_cast<double>(differing), kPixelTolerance * static_cast<double>(screen.argb.size()))
        << differing << " pixels differ from " << path;
    if (::testing::Test::HasFailure()) zep::WritePngFile(::testing::TempDir() + "/" + name + ".actual.png", screen);
}

class ScreenshotTest : public ::testing::TestWithParam<const char*> {
protected:
    ProfileDevice device_{GetParam()};
    std::string Name(const char* what) const { return std::string(what) + "-" + GetParam(); }
};

TEST_P(ScreenshotTest, DialogWithEveryControl) {
    TestDialog t;
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_EVERY), nullptr, &RecordingDialogProc,
                                     reinterpret_cast<LPARAM>(&t));
    ASSERT_NE(dialog, nullptr);
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(2));
    SendDlgItemMessageW(dialog, 13, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    CheckDlgButton(dialog, 20, BST_CHECKED);
    CheckRadioButton(dialog, 21, 22, 22);
    SetDlgItemTextW(dialog, 30, u"1234");
    SetDlgItemTextW(dialog, 32,
                    u"A read-only text of several lines, wrapped at its words, with a scroll bar for the lines "
                    u"below the box.");
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 10, 3, 4, 0};
    SetScrollInfo(GetDlgItem(dialog, 40), SB_CTL, &info, TRUE);
    SetFocus(GetDlgItem(dialog, IDOK));  // a button: no caret to blink
    PumpFor(100);
    ExpectScreenMatches(Name("every-control"));
    DestroyWindow(dialog);
    DeleteObject(bitmap);
}

TEST_P(ScreenshotTest, MessageBox) {
    int answer = 0;
    WhileRunning(
        [&] {
            answer = MessageBoxW(nullptr, u"Do you really want to delete all files in Quarantine?", u"Quarantine",
                                 MB_YESNO | MB_ICONQUESTION);
        },
        [&] {
            HWND box = nullptr;
            ASSERT_TRUE(Shown([&] { return box = FindWindowW(WC_DIALOG, u"Quarantine"); }));
            Sleep(150);  // painted by its own thread
            ExpectScreenMatches(Name("message-box"));
            Tap(box, IDNO);
        });
    EXPECT_EQ(answer, IDNO);
}

INSTANTIATE_TEST_SUITE_P(Platforms, ScreenshotTest, ::testing::Values("pocketpc-240x320", "smartphone-176x220"));

}  // namespace
