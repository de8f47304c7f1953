// One interleaving of a create and a reader without the device lock, made on purpose: this
// program stands in for the C library's openat2 (by syscall), fstat and close, so that it can
// stop a thread at the point that matters. A program of its own, so that no other test runs
// through these.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>

#include "file_test_support.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"

namespace {

// The steps of the interleaving, each waited for with a time limit (a missed step fails the
// test instead of hanging it).
class CSteps {
public:
    void Reach(int step) {
        std::lock_guard lock(mutex_);
        if (step > reached_) reached_ = step;
        changed_.notify_all();
    }
    bool WaitFor(int step) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return reached_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reached_ = 0;
};

enum Step { kReaderOpening = 1, kCreated, kReaderHoldsBytes, kCreatorDone };
CSteps g_steps;
thread_local bool t_reader = false;   // this thread's next openat2 and close wait their turn
thread_local bool t_creator = false;  // this thread's fstat of the new file waits its turn

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& value : a) value = va_arg(args, long);
    va_end(args);
    if (t_reader && number == SYS_openat2) {
        // The reader has read the count (no holder in) and now opens: it finds the new file.
        g_steps.Reach(kReaderOpening);
        g_steps.WaitFor(kCreated);
    }
    static auto next = Next<long (*)(long, ...)>("syscall");
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" __attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
    static auto next = Next<int (*)(int, struct stat*)>("fstat");
    int rc = next(fd, st);
    if (t_creator && rc == 0 && S_ISREG(st->st_mode)) {
        t_creator = false;
        // Made, under the lock, its share bytes not yet taken: the reader takes its own.
        g_steps.Reach(kCreated);
        g_steps.WaitFor(kReaderHoldsBytes);
    }
    return rc;
}

extern "C" __attribute__((visibility("default"))) int close(int fd) {
    if (t_reader) {
        // The reader saw the count move and gives its bytes back: only after the create.
        t_reader = false;
        g_steps.Reach(kReaderHoldsBytes);
        g_steps.WaitFor(kCreatorDone);
    }
    static auto next = Next<int (*)(int)>("close");
    return next(fd);
}

namespace {

using zep::testing::OpenDevice;

TEST(ShareCreateRace, AReaderWithoutTheLockNeverFailsACreate) {
    zep::testing::TempDevice device;
    zep::testing::WriteHostFile(device.Host("other.dat"), "x");
    // The count is mapped, as in a process that opened files before.
    ASSERT_TRUE(OpenDevice(u"\\other.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    std::thread reader([] {
        t_reader = true;
        OpenDevice(u"\\new.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        t_reader = false;
    });
    ASSERT_TRUE(g_steps.WaitFor(kReaderOpening));
    t_creator = true;
    zep::UniqueHandle created = OpenDevice(u"\\new.dat", GENERIC_WRITE, 0, CREATE_NEW);
    const DWORD error = GetLastError();
    t_creator = false;
    g_steps.Reach(kCreatorDone);
    reader.join();
    EXPECT_TRUE(created) << "error " << error;
    EXPECT_TRUE(zep::testing::HostExists(device.Host("new.dat")));
}

}  // namespace
