// The channel's round trip between two processes next to a bare futex ping-pong between the same
// two processes, and the cost of creating and opening a channel. The peer is this program
// started again with "--peer DEVICE".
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
#include "zep/testing/bench_timing.h"
#include "zep/testing/temp_device.h"

extern char** environ;

namespace {

constexpr int kRequest = ScanInput_SM;
constexpr int kReply = Result_SM;
constexpr DWORD kStop = 0xFFFFFFFFu;
constexpr DWORD kFutexGame = 0xFFFFFFFEu;
constexpr std::uint32_t kLeft = 3;
constexpr char16_t kFutexPage[] = u"BenchFutexPage";

std::string g_device;
std::string g_self;

using zep::testing::Measured;
using zep::testing::Timed;
Measured g_channel, g_futex;

void Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// The peer's side of the futex ping-pong: the ball is 1 on our side, 2 on theirs; kStop ends the
// game, and the peer answers kLeft before it goes back to the channel.
void FutexPeer(std::atomic<std::uint32_t>* ball) {
    for (;;) {
        std::uint32_t value = ball->load();
        if (value == kStop) {
            ball->store(kLeft);
            Futex(ball, FUTEX_WAKE, 1);
            return;
        }
        if (value != 1) {
            Futex(ball, FUTEX_WAIT, value);
            continue;
        }
        ball->store(2);
        Futex(ball, FUTEX_WAKE, 1);
    }
}

// One peer process answers both games: channel requests are echoed on the reply channel; the
// key kFutexGame switches to the futex ping-pong until it ends; kStop ends the peer.
int RunPeer(const char* device) {
    zep::SetDeviceRoot(device);
    if (!CreateShared(kRequest, 0) || !CreateShared(kReply, 0)) return 2;
    HANDLE page = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kFutexPage);
    if (!page) return 2;
    auto* ball = static_cast<std::atomic<std::uint32_t>*>(MapViewOfFile(page, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::printf("ready\n");
    std::fflush(stdout);
    ZEPMessage message{};
    for (;;) {
        GetShared(kRequest, &message, sizeof message, INFINITE);
        if (message.key == kStop) return 0;
        if (message.key == kFutexGame) {
            FutexPeer(ball);
            continue;
        }
        AddShared(kReply, &message, sizeof message, INFINITE);
    }
}

class Peer {
public:
    Peer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const char* argv[] = {g_self.c_str(), "--peer", g_device.c_str(), nullptr};
        ::posix_spawn(&pid_, g_self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        }
        ::close(fds[0]);
    }
    ~Peer() {
        SendZEPMessage(kRequest, kStop, 0, 0, 0, INFINITE);
        int status;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
};

std::atomic<std::uint32_t>* g_ball = nullptr;

void BM_ChannelRoundTrip(benchmark::State& state) {
    ZEPMessage reply{};
    DWORD key = 1;
    Timed(state, g_channel, [&] {
        SendZEPMessage(kRequest, key, 0, 0, 0, INFINITE);
        ReceiveZEPMessage(kReply, key, &reply, INFINITE);
        key = key % 1000000 + 1;
    });
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

void BM_FutexPingPong(benchmark::State& state) {
    g_ball->store(0);
    SendZEPMessage(kRequest, kFutexGame, 0, 0, 0, INFINITE);
    Timed(state, g_futex, [&] {
        g_ball->store(1);
        Futex(g_ball, FUTEX_WAKE, 1);
        for (;;) {
            std::uint32_t value = g_ball->load();
            if (value == 2) break;
            Futex(g_ball, FUTEX_WAIT, value);
        }
    });
    g_ball->store(kStop);
    Futex(g_ball, FUTEX_WAKE, 1);
    for (std::uint32_t value; (value = g_ball->load()) != kLeft;) Futex(g_ball, FUTEX_WAIT, value);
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
    if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0) return RunPeer(argv[2]);
    zep::testing::TempDevice device;
    g_device = device.Root();
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    // Both games run between this process and one peer.
    CreateShared(kRequest, 0);
    CreateShared(kReply, 0);
    zep::UniqueHandle page(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, kFutexPage));
    g_ball = static_cast<std::atomic<std::uint32_t>*>(MapViewOfFile(page.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    {
        Peer peer;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    if (g_channel.nsPerIteration > 0 && g_futex.nsPerIteration > 0)
        std::printf("channel round trip %.0f ns, futex ping-pong %.0f ns: ratio %.2f\n", g_channel.nsPerIteration,
                    g_futex.nsPerIteration, g_channel.nsPerIteration / g_futex.nsPerIteration);
    UnmapViewOfFile(g_ball);
    CloseShared(kRequest);
    CloseShared(kReply);
    return 0;
}
