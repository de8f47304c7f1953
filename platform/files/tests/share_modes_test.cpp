#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "file_test_support.h"
#include "holder_process.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

using zep::testing::CHolderProcess;
using zep::testing::OpenDevice;
using zep::testing::TempDevice;
using zep::testing::WriteHostFile;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SD = FILE_SHARE_DELETE;

struct ShareCase {
    DWORD heldAccess, heldShare;
    DWORD newAccess, newShare;
    bool opens;
};

// The pairs that decide: what the first open shares, and what the second one denies.
const ShareCase kShareCases[] = {
    {R, SR | SW, R, SR | SW, true},
    {R, SR, R, SR, true},
    {R, 0, R, SR | SW | SD, false},      // the first denies reading
    {R, SR, W, SR | SW, false},          // the first denies writing
    {W, SR, R, SR | SW, true},
    {W, SR, W, SR | SW, false},
    {W, SR | SW, R, SR, false},          // the second would deny the first's writing
    {R | W, SR | SW, R | W, SR | SW, true},
    {R | W, SR | SW, R, SR, false},
    {R, SR | SW, R, SW, false},          // the second would deny the first's reading
    {0, 0, R | W, 0, true},              // an open without access takes no part
    {R | W, 0, 0, 0, true},
};

class ShareModesTest : public ::testing::Test {
protected:
    void SetUp() override { WriteHostFile(device_.Host("Temp/shared.dat"), "data"); }
    TempDevice device_;
};

TEST_F(ShareModesTest, BetweenHandlesOfOneProcess) {
    for (const auto& c : kShareCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.heldAccess << "/" << c.heldShare
                                          << " then " << c.newAccess << "/" << c.newShare);
        zep::UniqueHandle held = OpenDevice(u"\\Temp\\shared.dat", c.heldAccess, c.heldShare, OPEN_EXISTING);
        ASSERT_TRUE(held);
        zep::UniqueHandle second = OpenDevice(u"\\TEMP\\SHARED.DAT", c.newAccess, c.newShare, OPEN_EXISTING);
        EXPECT_EQ(second.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
}

TEST_F(ShareModesTest, RefusedOpenChangesNothing) {
    zep::UniqueHandle held = OpenDevice(u"\\Temp\\shared.dat", R, SR, OPEN_EXISTING);
    ASSERT_TRUE(held);
    // CREATE_ALWAYS and TRUNCATE_EXISTING test sharing before they truncate.
    EXPECT_FALSE(OpenDevice(u"\\Temp\\shared.dat", W, SR | SW, CREATE_ALWAYS));
    EXPECT_FALSE(OpenDevice(u"\\Temp\\shared.dat", W, SR | SW, TRUNCATE_EXISTING));
    EXPECT_EQ(zep::testing::ReadHostFile(device_.Host("Temp/shared.dat")), "data");
    held.reset();
    EXPECT_TRUE(OpenDevice(u"\\Temp\\shared.dat", W, 0, CREATE_ALWAYS));
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

TEST_F(ShareModesTest, BetweenTwoProcesses) {
    for (const auto& c : kShareCases) {
        if (c.heldAccess == 0) continue;
        SCOPED_TRACE(::testing::Message() << std::hex << c.heldAccess << "/" << c.heldShare
                                          << " then " << c.newAccess << "/" << c.newShare);
        CHolderProcess holder({device_.Root(), "hold", "\\temp\\Shared.dat", Hex(c.heldAccess), Hex(c.heldShare)});
        ASSERT_EQ(holder.Line(), "ready");
        zep::UniqueHandle second = OpenDevice(u"\\Temp\\shared.dat", c.newAccess, c.newShare, OPEN_EXISTING);
        EXPECT_EQ(second.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_EQ(holder.Release(), 0);
    }
}

TEST_F(ShareModesTest, OtherProcessSeesThisProcessesOpens) {
    zep::UniqueHandle held = OpenDevice(u"\\Temp\\shared.dat", R | W, 0, OPEN_EXISTING);
    ASSERT_TRUE(held);
    CHolderProcess holder({device_.Root(), "hold", "\\Temp\\shared.dat", Hex(R), Hex(SR | SW)});
    EXPECT_EQ(holder.Line(), "failed 32");
}

TEST_F(ShareModesTest, OpensEndWithTheProcessThatHeldThem) {
    CHolderProcess holder({device_.Root(), "hold", "\\Temp\\shared.dat", Hex(R | W), "0"});
    ASSERT_EQ(holder.Line(), "ready");
    EXPECT_FALSE(OpenDevice(u"\\Temp\\shared.dat", R, SR | SW, OPEN_EXISTING));
    EXPECT_FALSE(DeleteFileW(u"\\Temp\\shared.dat"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    holder.Kill();
    EXPECT_TRUE(OpenDevice(u"\\Temp\\shared.dat", R, 0, OPEN_EXISTING));
    EXPECT_TRUE(DeleteFileW(u"\\Temp\\shared.dat"));
}

TEST_F(ShareModesTest, CreateNewRacesHaveOneWinnerPerName) {
    constexpr int kNames = 200;
    ASSERT_TRUE(CreateDirectoryW(u"\\Race", nullptr));
    // Two other processes and four threads of this one race for the same names.
    CHolderProcess first({device_.Root(), "race", "\\Race", std::to_string(kNames)});
    CHolderProcess second({device_.Root(), "race", "\\race", std::to_string(kNames)});
    std::atomic<int> createdHere{0};
    std::atomic<int> otherErrors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kNames; ++i) {
                std::u16string name = u"\\RACE\\f" + zep::Utf8ToWide(std::to_string(i));
                zep::UniqueHandle file = OpenDevice(name, W, 0, CREATE_NEW);
                if (file) ++createdHere;
                else if (GetLastError() != ERROR_FILE_EXISTS) ++otherErrors;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int total = createdHere + std::stoi(first.Line()) + std::stoi(second.Line());
    EXPECT_EQ(total, kNames);
    EXPECT_EQ(otherErrors, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(device_.Host("Race")),
                            std::filesystem::directory_iterator()),
              kNames);
}

}  // namespace
