#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zep/debug.h"
#include "zep/testing/failing_allocator.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

class DebugOutputTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("ZEP_DEBUG"); }
    zep::testing::TempDevice device_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

constexpr std::uint64_t kNoRing = ~std::uint64_t{0};

// Reserves bytes of the ring as a writer does, and never publishes them (the ring's write
// position lies at offset 16 of its header): where they start, or kNoRing.
std::uint64_t ReserveWithoutPublishing(const std::string& ringFile, std::uint64_t bytes) {
    const int fd = ::open(ringFile.c_str(), O_RDWR);
    if (fd < 0) return kNoRing;
    void* view = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return kNoRing;
    auto* writePosition = reinterpret_cast<std::atomic<std::uint64_t>*>(static_cast<char*>(view) + 16);
    const std::uint64_t start = writePosition->fetch_add(bytes);
    ::munmap(view, 4096);
    return start;
}

// What a few polls take, until a line holds last.
std::string HeardUntil(zep::CDebugListener& listener, const std::string& last) {
    std::string heard;
    for (int poll = 0; poll < 10 && heard.find(last) == std::string::npos; ++poll)
        heard += Joined(listener.Take());
    return heard;
}

TEST_F(DebugOutputTest, ListenersGetEveryLinePrivately) {
    zep::CDebugListener listener;
    ASSERT_TRUE(listener.Attached());
    SetLastError(1234);
    OutputDebugStringW(u"CFullScanTask::Start() - LoadScanner() returned 3\n");
    OutputDebugStringA("?????AddShared");
    OutputDebugStringW(u"\u20AC");
    OutputDebugStringW(nullptr);
    OutputDebugStringA(nullptr);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(Joined(listener.Take()),
              "CFullScanTask::Start() - LoadScanner() returned 3\n?????AddShared\n\xE2\x82\xAC\n");
    EXPECT_TRUE(listener.Take().empty()) << "each line is taken once";
    struct stat st{};
    ASSERT_EQ(::stat(device_.Host(".zep/debug.ring").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugOutputTest, NothingIsKeptWhileNobodyListens) {
    OutputDebugStringA("before");
    zep::CDebugListener listener;
    OutputDebugStringA("during");
    EXPECT_EQ(Joined(listener.Take()), "during\n");
}

TEST_F(DebugOutputTest, StderrOnlyWithZepDebug) {
    zep::CDebugListener listener;
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    setenv("ZEP_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("loud");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud\n");
    EXPECT_EQ(Joined(listener.Take()), "quiet\nloud\n");
}

TEST_F(DebugOutputTest, ConcurrentWritersOfSeveralProcessesKeepWholeLines) {
    zep::CDebugListener listener;
    constexpr int kProcesses = 3, kThreads = 4, kLines = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::thread> writers;
            for (int t = 0; t < kThreads; ++t) {
                writers.emplace_back([t] {
                    const std::string line = "writer " + std::to_string(t) + " " + std::string(100, 'a' + t);
                    for (int i = 0; i < kLines; ++i) OutputDebugStringA(line.c_str());
                });
            }
            for (auto& w : writers) w.join();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::string> lines;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    for (const auto& line : listener.Take()) lines.push_back(line);
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 109u) << line;
        EXPECT_EQ(line.substr(9), std::string(100, line[7] - '0' + 'a')) << line;
    }
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kThreads * kLines));
    EXPECT_EQ(listener.Lost(), 0u);
}

TEST_F(DebugOutputTest, ASlowListenerSkipsWhatWasOverwrittenAndCountsIt) {
    zep::CDebugListener listener;
    const std::string line(1000, 'x');
    for (int i = 0; i < 3000; ++i) OutputDebugStringA(line.c_str());  // about 3 MB, the ring holds 1
    OutputDebugStringA("last");
    const auto lines = listener.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "last");
    EXPECT_GT(listener.Lost(), 0u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], line);
}

TEST_F(DebugOutputTest, AListenerThatDiedStopsCountingAsOne) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        zep::CDebugListener* leaked = new zep::CDebugListener;  // never detaches
        ::_exit(leaked->Attached() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    {
        // Attaching frees the dead listener's slot; after this one detaches, nobody listens.
        zep::CDebugListener listener;
        OutputDebugStringA("heard");
        EXPECT_EQ(Joined(listener.Take()), "heard\n");
    }
    OutputDebugStringA("unheard");
    zep::CDebugListener late;
    EXPECT_TRUE(late.Take().empty());
}

TEST_F(DebugOutputTest, ARecordLeftUnpublishedIsSkippedAfterAFewPolls) {
    // A writer killed between reserving its room and publishing it leaves a hole: reserve 24
    // bytes in the ring's header by hand (its write position lies at offset 16) and never
    // publish them. The listener waits a few polls for it, then steps over it.
    zep::CDebugListener listener;
    OutputDebugStringA("before");
    ASSERT_NE(ReserveWithoutPublishing(device_.Host(".zep/debug.ring"), 24), kNoRing);
    OutputDebugStringA("after");

    EXPECT_EQ(HeardUntil(listener, "after"), "before\nafter\n");
    EXPECT_EQ(listener.Lost(), 24u);
}

TEST_F(DebugOutputTest, TheFirstRecordOfANewRingIsNotTakenBeforeItIsPublished) {
    // A writer has reserved the very first record of a fresh ring and not yet published it:
    // the zeros still in its header are no record.
    zep::CDebugListener listener;
    ASSERT_EQ(ReserveWithoutPublishing(device_.Host(".zep/debug.ring"), 24), 0u);
    EXPECT_TRUE(listener.Take().empty());
    OutputDebugStringA("after");

    EXPECT_EQ(HeardUntil(listener, "after"), "after\n");
    EXPECT_EQ(listener.Lost(), 24u);
}

TEST_F(DebugOutputTest, RunningOutOfMemoryLosesALineAndThrowsNothing) {
    zep::CDebugListener listener;
    setenv("ZEP_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    SetLastError(1234);
    int thrown = 0;  // counted here: a failed expectation would itself need memory
    {
        zep::testing::CFailingAllocations failing(1, 0);
        // Longer than any text kept without an allocation.
        try {
            OutputDebugStringW(u"a wide line of some forty characters");
        } catch (...) {
            ++thrown;
        }
        try {
            OutputDebugStringA("a narrow line of some forty characters");
        } catch (...) {
            ++thrown;
        }
    }
    EXPECT_EQ(thrown, 0);
    EXPECT_EQ(GetLastError(), 1234u);
    OutputDebugStringA("after");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("after\n"), std::string::npos);
    const std::string heard = Joined(listener.Take());
    EXPECT_NE(heard.find("after\n"), std::string::npos) << heard;
}

}  // namespace
