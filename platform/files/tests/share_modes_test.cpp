#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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
    // By the exact name a shared read goes without the device lock; by another case, the locked way.
    for (const char16_t* secondName : {u"\\Temp\\shared.dat", u"\\TEMP\\SHARED.DAT"}) {
        for (const auto& c : kShareCases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.heldAccess << "/" << c.heldShare << " then "
                                              << c.newAccess << "/" << c.newShare << " as "
                                              << zep::WideToUtf8(secondName));
            zep::UniqueHandle held = OpenDevice(u"\\Temp\\shared.dat", c.heldAccess, c.heldShare, OPEN_EXISTING);
            ASSERT_TRUE(held);
            zep::UniqueHandle second = OpenDevice(secondName, c.newAccess, c.newShare, OPEN_EXISTING);
            EXPECT_EQ(second.valid(), c.opens);
            if (!c.opens) {
                EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            }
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

TEST_F(ShareModesTest, AReaderThatSharesDeleteLetsTheNameGo) {
    // Whether a read open lets its file be deleted, moved or replaced is its share mode's
    // alone, by whichever name (and so whichever way) it was opened.
    struct RemovalCase {
        DWORD share;
        bool removes;
    };
    const RemovalCase cases[] = {{SR | SW | SD, true}, {SR | SD, true}, {SR | SW, false}};
    const std::function<BOOL()> removals[] = {
        [] { return DeleteFileW(u"\\Temp\\shared.dat"); },
        [] { return MoveFileW(u"\\Temp\\shared.dat", u"\\Temp\\moved.dat"); },
        [] { return MoveFileExW(u"\\Temp\\other.dat", u"\\Temp\\shared.dat", MOVEFILE_REPLACE_EXISTING); },
    };
    for (const char16_t* name : {u"\\Temp\\shared.dat", u"\\TEMP\\SHARED.DAT"}) {
        for (const auto& c : cases) {
            for (std::size_t r = 0; r < std::size(removals); ++r) {
                SCOPED_TRACE(::testing::Message() << std::hex << c.share << " as " << zep::WideToUtf8(name)
                                                  << ", removal " << r);
                std::filesystem::remove(device_.Host("Temp/moved.dat"));
                WriteHostFile(device_.Host("Temp/shared.dat"), "data");
                WriteHostFile(device_.Host("Temp/other.dat"), "other");
                zep::UniqueHandle held = OpenDevice(name, R, c.share, OPEN_EXISTING);
                ASSERT_TRUE(held);
                EXPECT_EQ(removals[r](), c.removes ? TRUE : FALSE);
                if (!c.removes) {
                    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
                }
            }
        }
    }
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

TEST_F(ShareModesTest, ReadersWithoutTheLockAndOpensDenyingReadNeverHoldTogether) {
    // Readers by the exact name race opens that deny reading (which hold the device lock): at
    // no moment may both hold the file. Each side marks its hold while it has the file open and
    // then looks at the other's mark; one of two overlapping holds always sees the other.
    struct Side {
        std::atomic<int> holding{0};
        std::atomic<int> done{0};
    };
    Side readers, deniers;
    std::atomic<int> overlaps{0};
    std::atomic<int> otherErrors{0};
    std::atomic<bool> stop{false};
    // One open of one side: while it holds the file, the other side must hold none.
    auto holdOnce = [&](Side& mine, const Side& theirs, DWORD access, DWORD share) {
        zep::UniqueHandle file = OpenDevice(u"\\Temp\\shared.dat", access, share, OPEN_EXISTING);
        if (!file) {
            if (GetLastError() != ERROR_SHARING_VIOLATION) ++otherErrors;
            return;
        }
        ++mine.holding;
        if (theirs.holding != 0) ++overlaps;
        ++mine.done;
        --mine.holding;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                holdOnce(readers, deniers, R, SR | SW);
                std::this_thread::sleep_for(std::chrono::microseconds(20));  // room for the others
            }
        });
    }
    for (const DWORD access : {R, R | W}) {
        threads.emplace_back([&, access] {
            for (int i = 0; i < 2000; ++i) holdOnce(deniers, readers, access, SW);
        });
    }
    threads[3].join();
    threads[4].join();
    stop = true;
    for (int t = 0; t < 3; ++t) threads[t].join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(otherErrors, 0);
    EXPECT_GT(readers.done, 0);
    EXPECT_GT(deniers.done, 0) << "the readers must not starve the opens that deny reading";
}

TEST_F(ShareModesTest, ReadersWithoutTheLockNeverHoldAFileThatLostItsName) {
    // Deletes and renames hold the device lock; readers by the exact name deny deleting and take
    // no lock. While a reader holds a file, its name must stay: a delete or rename between the
    // reader's open and its share bytes must send the reader the locked way, to find no file.
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) WriteHostFile(device_.Host("Race/d" + std::to_string(i)), "x");
    for (int i = 0; i < kFiles; ++i) WriteHostFile(device_.Host("Race/r" + std::to_string(i)), "x");
    std::atomic<int> nameless{0};
    std::atomic<int> otherErrors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (const char* prefix : {"d", "r"}) {
        readers.emplace_back([&, prefix] {
            while (!stop) {
                for (int i = 0; i < kFiles; ++i) {
                    const std::string name = std::string(prefix) + std::to_string(i);
                    zep::UniqueHandle file =
                        OpenDevice(u"\\Race\\" + zep::Utf8ToWide(name), R, SR | SW, OPEN_EXISTING);
                    if (!file) {
                        if (GetLastError() != ERROR_FILE_NOT_FOUND) ++otherErrors;
                        continue;
                    }
                    if (!zep::testing::HostExists(device_.Host("Race/" + name))) ++nameless;
                }
            }
        });
    }
    auto untilDone = [&](auto change) {
        for (int attempt = 0; attempt < 100000; ++attempt) {
            if (change()) return true;
            if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
        }
        return false;
    };
    for (int i = 0; i < kFiles; ++i) {
        const std::u16string number = zep::Utf8ToWide(std::to_string(i));
        EXPECT_TRUE(untilDone([&] { return DeleteFileW((u"\\Race\\d" + number).c_str()); }));
        EXPECT_TRUE(untilDone([&] {
            return MoveFileW((u"\\Race\\r" + number).c_str(), (u"\\Race\\moved" + number).c_str());
        }));
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(nameless, 0);
    EXPECT_EQ(otherErrors, 0);
}

TEST_F(ShareModesTest, ReadersThatFailLeaveNoTraceOnTheFile) {
    // An open that denies reading but shares writing and deleting holds the file. Readers by the
    // exact name keep failing on it; what the held open allows (another such open, a rename)
    // must never fail because of them, as an open that fails takes no part in sharing.
    zep::UniqueHandle held = OpenDevice(u"\\Temp\\shared.dat", W, SW | SD, OPEN_EXISTING);
    ASSERT_TRUE(held);
    std::atomic<bool> stop{false};
    std::atomic<int> readerOpens{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                if (OpenDevice(u"\\Temp\\shared.dat", R, SR | SW, OPEN_EXISTING)) ++readerOpens;
            }
        });
    }
    const std::function<BOOL()> allowed[] = {
        [] { return OpenDevice(u"\\Temp\\shared.dat", W, SW | SD, OPEN_EXISTING).valid() ? TRUE : FALSE; },
        [] {
            return MoveFileW(u"\\Temp\\shared.dat", u"\\Temp\\moved.dat") &&
                   MoveFileW(u"\\Temp\\moved.dat", u"\\Temp\\shared.dat");
        },
    };
    int failed[std::size(allowed)] = {};
    for (int i = 0; i < 3000; ++i) {
        for (std::size_t a = 0; a < std::size(allowed); ++a) {
            if (!allowed[a]()) ++failed[a];
        }
    }
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(readerOpens, 0);
    for (std::size_t a = 0; a < std::size(allowed); ++a) {
        EXPECT_EQ(failed[a], 0) << "change " << a;
    }
}

// For the two tests below: the calling thread and two readers by the exact name on one
// processor, loaded by two more busy threads, so that a thread is often preempted inside an
// open, a create or a rename. The readers open "\\Race\\", the prefix and the number given,
// over and over, hold each file for a while (as a scan would), and count the files they held
// whose name was gone.
class COneProcessorReaders {
public:
    COneProcessorReaders(TempDevice& device, std::string prefix, std::chrono::microseconds hold)
        : device_(device), prefix_(std::move(prefix)) {
        CPU_ZERO(&one_);
        CPU_SET(0, &one_);
        for (int t = 0; t < 2; ++t) {
            readers_.emplace_back([this, hold] {
                Pin();
                while (!stop_) {
                    const std::string name = prefix_ + std::to_string(next_.load());
                    zep::UniqueHandle file =
                        OpenDevice(u"\\Race\\" + zep::Utf8ToWide(name), R, SR | SW, OPEN_EXISTING);
                    if (!file) continue;
                    // Busy, as a scan is: the reader stays in the way.
                    for (auto until = std::chrono::steady_clock::now() + hold; std::chrono::steady_clock::now() < until;) {
                    }
                    if (!zep::testing::HostExists(device_.Host("Race/" + name))) ++nameless_;
                }
            });
            readers_.emplace_back([this] {
                Pin();
                while (!stop_) {
                }
            });
        }
        Pin();
    }
    ~COneProcessorReaders() { Stop(); }
    void Next(int number) { next_ = number; }
    int Nameless() {
        Stop();
        return nameless_;
    }

private:
    void Pin() { pthread_setaffinity_np(pthread_self(), sizeof(one_), &one_); }
    void Stop() {
        stop_ = true;
        for (auto& reader : readers_) {
            if (reader.joinable()) reader.join();
        }
    }

    TempDevice& device_;
    const std::string prefix_;
    cpu_set_t one_;
    std::atomic<int> next_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> nameless_{0};
    std::vector<std::thread> readers_;
};

// A reader by the exact name that met a file between its creation and the creator's share
// bytes would make a create that denies reading fail, and then hold the file the failed create
// removed.
TEST_F(ShareModesTest, ReadersWithoutTheLockNeverFailACreate) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Race", nullptr));
    constexpr int kNames = 5000;
    COneProcessorReaders readers(device_, "c", std::chrono::microseconds(200));
    int failed = 0;
    DWORD lastError = 0;
    for (int i = 0; i < kNames; ++i) {
        readers.Next(i);
        const std::u16string name = u"\\Race\\c" + zep::Utf8ToWide(std::to_string(i));
        if (!OpenDevice(name, W, 0, CREATE_NEW)) {
            ++failed;
            lastError = GetLastError();
        }
        DeleteFileW(name.c_str());  // a small folder keeps the readers' misses cheap
    }
    EXPECT_EQ(readers.Nameless(), 0);
    EXPECT_EQ(failed, 0) << "last error " << lastError;
}

// As above for renames, which often fall between a reader's open and its share bytes.
TEST_F(ShareModesTest, ReadersWithoutTheLockNeverHoldARenamedFile) {
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) WriteHostFile(device_.Host("Race/r" + std::to_string(i)), "x");
    COneProcessorReaders readers(device_, "r", std::chrono::microseconds(0));
    int moved = 0;
    for (int i = 0; i < kFiles; ++i) {
        readers.Next(i);
        const std::u16string number = zep::Utf8ToWide(std::to_string(i));
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (MoveFileW((u"\\Race\\r" + number).c_str(), (u"\\Race\\m" + number).c_str())) {
                ++moved;
                break;
            }
        }
    }
    EXPECT_EQ(readers.Nameless(), 0);
    EXPECT_EQ(moved, kFiles);
}

}  // namespace
