// The device clock: host time plus the device's offset, seen by the system-time calls of every
// process of the device, while the tick count keeps running on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zep/testing/temp_device.h"
#include "zep/timeapi.h"

namespace {

constexpr double kDayIn100ns = 86400.0 * 1e7;

double Now100ns() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<double>(zep::FileTimeToU64(now));
}

TEST(DeviceClock, OffsetMovesSystemAndLocalTimeButNotTheTick) {
    zep::testing::TempDevice device;
    EXPECT_EQ(zep::DeviceClockOffsetMs(), 0);
    double before = Now100ns();
    DWORD tick = GetTickCount();
    ASSERT_TRUE(zep::SetDeviceClockOffsetMs(86400'000));
    EXPECT_NEAR(Now100ns() - before, kDayIn100ns, 5e7);
    EXPECT_LT(GetTickCount() - tick, 5000u);

    SYSTEMTIME system{}, local{};
    GetSystemTime(&system);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&system, &ft));
    EXPECT_NEAR(static_cast<double>(zep::FileTimeToU64(ft)) - before, kDayIn100ns, 5e7);
    GetLocalTime(&local);
    EXPECT_GE(local.wYear, system.wYear - 1);

    ASSERT_TRUE(zep::SetDeviceClockOffsetMs(-3600'000));
    EXPECT_NEAR(Now100ns() - before, -3600.0 * 1e7, 5e7);
}

TEST(DeviceClock, EachDeviceHasItsOwnClock) {
    zep::testing::TempDevice first;
    ASSERT_TRUE(zep::SetDeviceClockOffsetMs(5000));
    {
        zep::testing::TempDevice second;
        EXPECT_EQ(zep::DeviceClockOffsetMs(), 0);
    }
    zep::SetDeviceRoot(first.Root());
    EXPECT_EQ(zep::DeviceClockOffsetMs(), 5000);
}

}  // namespace
