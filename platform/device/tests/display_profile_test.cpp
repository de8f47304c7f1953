#include "zep/display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

std::u16string PlatformText(UINT bytes = 2 * 260) {
    char16_t buffer[260] = {};
    if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, bytes, buffer, 0)) return u"<failed>";
    return buffer;
}

TEST(DisplayProfile, EachProfileAnswersItsMetricsAndPlatform) {
    struct Case {
        const char* name;
        int width, height, icon;
        std::u16string platform;
    };
    const Case cases[] = {
        {"pocketpc-240x320", 240, 320, 32, u"PocketPC"},     {"pocketpc-480x640", 480, 640, 64, u"PocketPC"},
        {"smartphone-176x220", 176, 220, 32, u"SmartPhone"}, {"smartphone-240x320", 240, 320, 32, u"SmartPhone"},
        {"square-240x240", 240, 240, 32, u"PocketPC"},       {"landscape-320x240", 320, 240, 32, u"PocketPC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zep::testing::TempDevice device;
        ASSERT_TRUE(zep::WriteDisplayProfile(device.Root(), c.name));
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
        EXPECT_EQ(GetSystemMetrics(SM_CXICON), c.icon);
        EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), c.icon / 2);
        EXPECT_EQ(PlatformText(), c.platform);
    }
}

TEST(DisplayProfile, MissingOrUnknownFileGivesTheFirstProfile) {
    zep::testing::TempDevice device;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(PlatformText(), u"PocketPC");
    zep::testing::TempDevice other;
    ASSERT_TRUE(zep::WriteDisplayProfile(other.Root(), "smartphone-176x220"));
    EXPECT_EQ(std::string(zep::CurrentDisplayProfile().name), "smartphone-176x220");
    zep::testing::TempDevice third;  // a fresh device folder reads the file again
    std::ofstream(third.Root() + "/.zep/display") << "wide-9999x1\n";
    EXPECT_EQ(std::string(zep::CurrentDisplayProfile().name), "pocketpc-240x320");
}

TEST(DisplayProfile, RefusesUnknownNamesSmallBuffersAndOtherActions) {
    zep::testing::TempDevice device;
    EXPECT_FALSE(zep::WriteDisplayProfile(device.Root(), "tablet"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(zep::WriteDisplayProfile(device.Root(), "smartphone-240x320"));
    // "SmartPhone" and its terminator are 22 bytes.
    EXPECT_EQ(PlatformText(22), u"SmartPhone");
    EXPECT_EQ(PlatformText(21), u"<failed>");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, 100, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    char16_t buffer[64];
    EXPECT_FALSE(SystemParametersInfoW(12345, sizeof buffer, buffer, 0));
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof buffer, buffer, 0));
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

}  // namespace
