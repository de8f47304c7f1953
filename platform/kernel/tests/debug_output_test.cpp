#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zep/debug.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DebugOutputTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("ZEP_DEBUG"); }
    std::string Log() const { return ReadFile(device_.Host(".zep/debug.log")); }
    zep::testing::TempDevice device_;
};

TEST_F(DebugOutputTest, LinesGoToTheDeviceLogPrivately) {
    SetLastError(1234);
    OutputDebugStringW(u"CFullScanTask::Start() - LoadScanner() returned 3\n");
    OutputDebugStringA("?????AddShared");
    OutputDebugStringW(u"\u20AC");
    OutputDebugStringW(nullptr);
    OutputDebugStringA(nullptr);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(Log(),
              "CFullScanTask::Start() - LoadScanner() returned 3\n?????AddShared\n\xE2\x82\xAC\n");
    struct stat st{};
    ASSERT_EQ(::stat(device_.Host(".zep/debug.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugOutputTest, StderrOnlyWithZepDebug) {
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    setenv("ZEP_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("loud");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud\n");
    EXPECT_EQ(Log(), "quiet\nloud\n");
}

TEST_F(DebugOutputTest, ConcurrentWritersKeepWholeLines) {
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            std::string line = "writer " + std::to_string(t) + " " + std::string(100, 'a' + t);
            for (int i = 0; i < kLines; ++i) OutputDebugStringA(line.c_str());
        });
    }
    for (auto& w : writers) w.join();
    std::istringstream log(Log());
    std::string line;
    int count = 0;
    while (std::getline(log, line)) {
        ++count;
        ASSERT_EQ(line.size(), 109u) << line;
        EXPECT_EQ(line.substr(9), std::string(100, line[7] - '0' + 'a')) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(DebugOutputTest, AMissingLogFolderIsMadeAgain) {
    std::filesystem::remove_all(device_.Host(".zep"));
    OutputDebugStringA("back");
    EXPECT_EQ(Log(), "back\n");
}

}  // namespace
