// Message round trips next to a bare futex ping-pong in the same run: between two threads (a post
// and a posted reply, and a SendMessageW) and between two processes (a post to the other
// process's window and its posted reply). The peer process is this program started again with
// "--peer DEVICE".
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "zep/testing/bench_timing.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"
#include "zep/winuser.h"

// Times message round trips and sets each against a futex round trip of the same kind. The main
// thread owns the window that receives the pongs and runs the benchmarks; the answering side is
// either a thread made for one benchmark or a second process that lives for the whole run. That
// process shares the temporary device, finds the futex page by name and is found by its window
// title, so main creates the page before starting it and looks for the window only after its ready
// line. Timed fills one Measured per benchmark, and the ratios are printed from these at the end.
extern char** environ;

namespace {

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;
constexpr char16_t kFutexPage[] = u"BenchUiFutexPage";
constexpr char16_t kClass[] = u"ZepBenchWindow";

using zep::testing::Measured;
using zep::testing::Timed;
Measured g_threadFutex, g_threadPost, g_threadSend, g_processFutex, g_processPost;

// The operations are passed without FUTEX_PRIVATE_FLAG, so the same call also works on a word in a
// page shared by two processes. FUTEX_WAIT sleeps only while the word still equals value, so a
// change made between the load and the wait is not slept through.
void Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// The answering side of the ping-pong: 1 is the ball on its side, 2 back on ours, 3 ends it.
void FutexPeer(std::atomic<std::uint32_t>* ball) {
    for (;;) {
        std::uint32_t value = ball->load();
        if (value == 3) return;
        if (value != 1) {
            // Reached for 0, before the first serve, and for 2, while the other side has the ball.
            // The value is read again after each return, since a wait can end without a change.
            Futex(ball, FUTEX_WAIT, value);
            continue;
        }
        // Stored before the wake, so that the woken side finds 2 when it reads the word again.
        ball->store(2);
        Futex(ball, FUTEX_WAKE, 1);
    }
}

// One round trip: sets 1, wakes the peer and returns once the peer has set 2. The word is left at
// 2, from where the next call starts.
void FutexServe(std::atomic<std::uint32_t>* ball) {
    ball->store(1);
    Futex(ball, FUTEX_WAKE, 1);
    for (std::uint32_t value; (value = ball->load()) != 2;) Futex(ball, FUTEX_WAIT, value);
}

// The peer's window answers every ping with a pong posted to the window named in wParam.
LRESULT BenchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPing) {
        PostMessageW(reinterpret_cast<HWND>(wParam), kPong, 0, lParam);
        return 0;
    }
    // A pong sent straight to a window gets 0 and posts nothing, which gives the SendMessageW
    // benchmark a handler with no work in it.
    if (message == kPong) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeBenchWindow(LPCWSTR title) {
    return CreateWindowExW(0, kClass, title, WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// Window classes belong to a process, so the main program and the peer process each call this
// before making a window.
void RegisterBenchClass() {
    WNDCLASSW wc {};
    wc.lpfnWndProc = &BenchProc;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
}

// Must run on the thread that owns the window the pong is posted to, as GetMessageW reads only the
// caller's queue. Other messages met on the way are removed without being dispatched; WM_QUIT or
// an error also ends the wait.
void WaitForPong() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        if (msg.message == kPong) return;
}

// A window on a thread of its own that answers pings.
class CPeerThread {
public:
    CPeerThread() {
        thread_ = std::thread([this] {
            // Created on this thread because a window's messages go to the queue of the thread
            // that made it; DestroyWindow below must run here for the same reason.
            hwnd_ = MakeBenchWindow(u"BenchThreadPeer");
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(hwnd_);
        });
        while (!hwnd_) std::this_thread::yield();
    }
    ~CPeerThread() {
        DWORD tid = GetWindowThreadProcessId(hwnd_, nullptr);
        // WM_QUIT makes GetMessageW return 0, which ends the peer's loop and lets join return.
        PostThreadMessageW(tid, WM_QUIT, 0, 0);
        PostMessageW(hwnd_, WM_NULL, 0, 0);
        thread_.join();
    }
    HWND Window() const { return hwnd_; }

private:
    std::thread thread_;
    // Written by the new thread while the constructor polls it, hence atomic; the constructor
    // returns only when the window exists.
    std::atomic<HWND> hwnd_ {nullptr};
};

HWND g_main = nullptr;
HWND g_processPeer = nullptr;
std::atomic<std::uint32_t>* g_ball = nullptr;

void BM_ThreadFutexPingPong(benchmark::State& state) {
    std::atomic<std::uint32_t> ball {0};
    std::thread peer(FutexPeer, &ball);
    Timed(state, g_threadFutex, [&] { FutexServe(&ball); });
    // The last serve left the word at 2 with the peer idle, so 3 cannot be overwritten. The join
    // must come before ball goes out of scope, because the peer reads it until it returns.
    ball.store(3);
    Futex(&ball, FUTEX_WAKE, 1);
    peer.join();
}
BENCHMARK(BM_ThreadFutexPingPong)->UseRealTime();

void BM_ThreadPostAndReply(benchmark::State& state) {
    CPeerThread peer;
    Timed(state, g_threadPost, [&] {
        PostMessageW(peer.Window(), kPing, reinterpret_cast<WPARAM>(g_main), 0);
        WaitForPong();
    });
}
BENCHMARK(BM_ThreadPostAndReply)->UseRealTime();

void BM_ThreadSendMessage(benchmark::State& state) {
    CPeerThread peer;
    Timed(state, g_threadSend, [&] { benchmark::DoNotOptimize(SendMessageW(peer.Window(), kPong, 0, 0)); });
}
BENCHMARK(BM_ThreadSendMessage)->UseRealTime();

void BM_ProcessFutexPingPong(benchmark::State& state) {
    // The word is not set to 3 afterwards: the peer process must keep answering if this function
    // is called again.
    Timed(state, g_processFutex, [&] { FutexServe(g_ball); });
}
BENCHMARK(BM_ProcessFutexPingPong)->UseRealTime();

void BM_ProcessPostAndReply(benchmark::State& state) {
    Timed(state, g_processPost, [&] {
        PostMessageW(g_processPeer, kPing, reinterpret_cast<WPARAM>(g_main), 0);
        WaitForPong();
    });
}
BENCHMARK(BM_ProcessPostAndReply)->UseRealTime();

int RunPeer(const char* device) {
    zep::SetDeviceRoot(device);
    RegisterBenchClass();
    HANDLE page = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kFutexPage);
    if (!page) return 2;
    auto* ball = static_cast<std::atomic<std::uint32_t>*>(MapViewOfFile(page, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::thread(FutexPeer, ball).detach();
    MakeBenchWindow(u"BenchProcessPeer");
    // Printed only once the window exists, and flushed because stdout is a pipe here and would
    // otherwise hold the line back.
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

pid_t StartPeer(const std::string& self, const std::string& device) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {self.c_str(), "--peer", device.c_str(), nullptr};
    pid_t pid = -1;
    ::posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char c;
    // Returns at the newline, or at end of file if the peer exits without its ready line; the
    // latter needs this process's own write end closed first.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(fds[0]);
    return pid;
}

// For example, 12000 ns against 4000 ns prints a ratio of 3.00. A benchmark left out by a filter
// has no time, so its line is omitted and nothing is divided by zero.
void Ratio(const char* what, const Measured& measured, const Measured& futex) {
    if (measured.nsPerIteration > 0 && futex.nsPerIteration > 0)
        std::printf("%s %.0f ns, futex ping-pong %.0f ns: ratio %.2f\n", what, measured.nsPerIteration,
                    futex.nsPerIteration, measured.nsPerIteration / futex.nsPerIteration);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0) return RunPeer(argv[2]);
    zep::testing::TempDevice device;
    benchmark::Initialize(&argc, argv);
    RegisterBenchClass();
    g_main = MakeBenchWindow(u"BenchMain");
    // A new mapping of this kind starts zeroed, so the ball begins at 0 and the peer waits. It
    // must exist before StartPeer, because the peer only opens it.
    zep::UniqueHandle page(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, kFutexPage));
    g_ball = static_cast<std::atomic<std::uint32_t>*>(MapViewOfFile(page.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    pid_t peer = StartPeer(std::filesystem::canonical("/proc/self/exe").string(), device.Root());
    g_processPeer = FindWindowW(nullptr, u"BenchProcessPeer");
    if (!g_main || !g_ball || peer <= 0 || !g_processPeer) {
        std::fprintf(stderr, "bench_ui: set-up failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Ratio("threads: post and reply", g_threadPost, g_threadFutex);
    Ratio("threads: SendMessageW", g_threadSend, g_threadFutex);
    Ratio("processes: post and reply", g_processPost, g_processFutex);
    ::kill(peer, SIGKILL);
    int status;
    ::waitpid(peer, &status, 0);
    UnmapViewOfFile(g_ball);
    DestroyWindow(g_main);
    return 0;
}
