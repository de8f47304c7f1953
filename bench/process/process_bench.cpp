// CreateProcessW to the end of a trivial device program (the process test helper ending at once)
// next to posix_spawn and waitpid of the same program, with the same device environment, so the
// ratio is what the layer adds: resolving the image, the child's environment, the pidfd and the
// watcher that reaps it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "zep/process.h"
#include "zep/sync.h"
#include "zep/testing/temp_device.h"
#include "zep/timeapi.h"

extern char** environ;

namespace {

zep::testing::TempDevice& Device() {
    static zep::testing::TempDevice device;
    return device;
}

void BM_CreateProcessToExit(benchmark::State& state) {
    Device();
    for (auto _ : state) {
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(u"\\Program Files\\ZEP\\zepprocchild.exe", u"exit 0", nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, nullptr, &info)) {
            state.SkipWithError("CreateProcessW failed");
            break;
        }
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}
BENCHMARK(BM_CreateProcessToExit)->UseRealTime();

void BM_PosixSpawnToExit(benchmark::State& state) {
    ::setenv("ZEP_DEVICE", Device().Root().c_str(), 1);
    ::setenv("ZEP_IMAGE", "\\Program Files\\ZEP\\zepprocchild.exe", 1);
    std::string program = zep::testing::BinaryDir() + "/zepprocchild";
    std::string verb = "exit", code = "0";
    char* argv[] = {program.data(), verb.data(), code.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::unsetenv("ZEP_DEVICE");
    ::unsetenv("ZEP_IMAGE");
}
BENCHMARK(BM_PosixSpawnToExit)->UseRealTime();

// The system time of a device program (host time plus the device clock's offset) next to the
// host's own clock read.
void BM_DeviceSystemTime(benchmark::State& state) {
    Device();
    zep::SetDeviceClockOffsetMs(1000);
    for (auto _ : state) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_DeviceSystemTime);

void BM_HostClockGettime(benchmark::State& state) {
    for (auto _ : state) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_HostClockGettime);

}  // namespace

BENCHMARK_MAIN();
