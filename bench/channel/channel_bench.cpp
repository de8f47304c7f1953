// The channel's round trip between two processes next to a bare futex ping-pong between the same
// two processes, and the cost of creating and opening a channel. The peer is this program
// started again with "--peer DEVICE channel|futex".
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "channel/channel.h"
#include "zep/testing/temp_device.h"

extern char** environ;

namespace {

constexpr int kRequest = ScanInput_SM;
constexpr int kReply = Result_SM;
constexpr DWORD kStop = 0xFFFFFFFFu;
constexpr char16_t kFutexPage[] = u"BenchFutexPage";

std::string g_device;
std::string g_self;

struct Measured {
    double nsPerIteration = 0;
};
Measured g_channel, g_futex;

void Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// The peer's side of the futex ping-pong: word 0 is the ball, 1 on our side, 2 on theirs.
void FutexPeer(std::atomic<std::uint32_t>* ball) {
    for (;;) {
        std::uint32_t value = ball->load();
        if (value == kStop) return;
        if (value != 1) {
            Futex(ball, FUTEX_WAIT, value);
            continue;
        }
        ball->store(2);
        Futex(ball, FUTEX_WAKE, 1);
    }
}

int RunPeer(const char* device, const std::string& mode) {
    zep::SetDeviceRoot(device);
    if (mode == "channel") {
        if (!CreateShared(kRequest, 0) || !CreateShared(kReply, 0)) return 2;
        std::printf("ready\n");
        std::fflush(stdout);
        ZEPMessage message{};
        for (;;) {
            GetShared(kRequest, &message, sizeof message, INFINITE);
            if (message.key == kStop) return 0;
            AddShared(kReply, &message, sizeof message, INFINITE);
        }
    }
    HANDLE page = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kFutexPage);
    if (!page) return 2;
    auto* ball = static_cast<std::atomic<std::uint32_t>*>(MapViewOfFile(page, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::printf("ready\n");
    std::fflush(stdout);
    FutexPeer(ball);
    return 0;
}

class Peer {
public:
    explicit Peer(const char* mode) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const char* argv[] = {g_self.c_str(), "--peer", g_device.c_str(), mode, nullptr};
        ::posix_spawn(&pid_, g_self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        }
        ::close(fds[0]);
    }
    ~Peer() {
        int status;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
};

template <class Step>
void Timed(benchmark::State& state, Measured& out, Step step) {
    auto start = std::chrono::steady_clock::now();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        step();
        ++iterations;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (iterations > 0) out.nsPerIteration = ns / static_cast<double>(iterations);
}

void BM_ChannelRoundTrip(benchmark::State& state) {
    CreateShared(kRequest, 0);
    CreateShared(kReply, 0);
    {
        Peer peer("channel");
        ZEPMessage message{1, 0, 0, 0}, reply{};
        Timed(state, g_channel, [&] {
            SendZEPMessage(kRequest, message.key, 0, 0, 0, INFINITE);
            ReceiveZEPMessage(kReply, message.key, &reply, INFINITE);
            ++message.key;
            if (message.key == kStop) message.key = 1;
        });
        SendZEPMessage(kRequest, kStop, 0, 0, 0, INFINITE);
    }
    CloseShared(kRequest);
    CloseShared(kReply);
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

void BM_FutexPingPong(benchmark::State& state) {
    zep::UniqueHandle page(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, kFutexPage));
    auto* ball = static_cast<std::atomic<std::uint32_t>*>(MapViewOfFile(page.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ball->store(0);
    {
        Peer peer("futex");
        Timed(state, g_futex, [&] {
            ball->store(1);
            Futex(ball, FUTEX_WAKE, 1);
            for (;;) {
                std::uint32_t value = ball->load();
                if (value == 2) break;
                Futex(ball, FUTEX_WAIT, value);
            }
        });
        ball->store(kStop);
        Futex(ball, FUTEX_WAKE, 1);
    }
    UnmapViewOfFile(ball);
}
BENCHMARK(BM_FutexPingPong)->UseRealTime();

// A channel whose objects nobody else holds: three objects made and removed each time.
void BM_CreateAndCloseNewChannel(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(CreateShared(Misc_SM, 0));
        CloseShared(Misc_SM);
    }
}
BENCHMARK(BM_CreateAndCloseNewChannel);

// A channel that another holder keeps: CreateShared opens the three objects.
void BM_OpenAndCloseExistingChannel(benchmark::State& state) {
    CreateShared(Misc_SM, 0);  // the other holder: this entry is replaced, its handles stay open
    for (auto _ : state) {
        benchmark::DoNotOptimize(CreateShared(Misc_SM, 0));
        CloseShared(Misc_SM);
    }
}
BENCHMARK(BM_OpenAndCloseExistingChannel);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--peer") == 0) return RunPeer(argv[2], argv[3]);
    zep::testing::TempDevice device;
    g_device = device.Root();
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_channel.nsPerIteration > 0 && g_futex.nsPerIteration > 0)
        std::printf("channel round trip %.0f ns, futex ping-pong %.0f ns: ratio %.2f\n", g_channel.nsPerIteration,
                    g_futex.nsPerIteration, g_channel.nsPerIteration / g_futex.nsPerIteration);
    return 0;
}
