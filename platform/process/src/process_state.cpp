// The processes this process holds handles to, and the one watcher thread that waits for their
// ends on their pidfds.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "process_state.h"

namespace zep::detail {
namespace {

// Notices the end of processes and records their exit codes. Watch registers a state's pidfd with
// an epoll on which one detached thread waits; when the pidfd turns readable, the thread takes the
// state out of watched_, and Finish reaps a child, picks the exit code, sets exited and wakes the
// waiters. One mutex guards the epoll and both maps. The free functions below reach that single
// watcher or wrap the pidfd system calls and /proc.
constexpr int kPidfdWaitType = 3;  // P_PIDFD

class CProcessWatcher {
public:
    static CProcessWatcher& Instance() {
        // Never deleted, because the detached thread may use the object while statics are being
        // destroyed.
        static CProcessWatcher* watcher = new CProcessWatcher;  // its thread runs until exit
        return *watcher;
    }

    void Watch(const std::shared_ptr<ProcessState>& state) {
        std::lock_guard lock(mutex_);
        // A forked child has the epoll of its parent but not its thread: it starts its own.
        if (epoll_ >= 0 && owner_ != ::getpid()) {
            ::close(epoll_);
            epoll_ = -1;
            watched_.clear();
        }
        if (epoll_ < 0) Start();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = state->pidfd;
        // Holding the state keeps the pidfd open, so its number, the key here and in the epoll,
        // cannot be reused while it is watched.
        watched_[state->pidfd] = state;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, state->pidfd, &ev) != 0) {
            watched_.erase(state->pidfd);
            Finish(*state, WNOHANG);  // cannot be watched (no descriptors left): given up for ended
        }
    }

    std::shared_ptr<ProcessState> FindChild(pid_t pid) {
        std::lock_guard lock(mutex_);
        auto it = children_.find(pid);
        if (it == children_.end()) return nullptr;
        auto state = it->second.lock();
        // The map does not keep states alive; an entry whose last handle and watch are gone is
        // dropped here.
        if (!state) children_.erase(it);
        return state;
    }

    void RememberChild(const std::shared_ptr<ProcessState>& state) {
        std::lock_guard lock(mutex_);
        children_[state->pid] = state;
    }

private:
    void Start() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) return;
        owner_ = ::getpid();
        int epoll = epoll_;
        std::thread([this, epoll] { Run(epoll); }).detach();
    }

    void Run(int epoll) {
        epoll_event events[16];
        for (;;) {
            int n = ::epoll_wait(epoll, events, 16, -1);
            for (int i = 0; i < n; ++i) {
                std::shared_ptr<ProcessState> state;
                {
                    std::lock_guard lock(mutex_);
                    auto it = watched_.find(events[i].data.fd);
                    if (it == watched_.end()) continue;
                    state = std::move(it->second);
                    watched_.erase(it);
                    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, state->pidfd, nullptr);
                }
                // Runs without the lock, so reaping and waking do not hold up Watch or FindChild.
                // The pidfd is readable, so the wait for a child returns at once.
                Finish(*state, 0);
            }
        }
    }

    static void Finish(ProcessState& state, int waitFlags) {
        DWORD code = 0;
        siginfo_t info{};
        // With WNOHANG, waitid also returns 0 for a child still running and leaves si_pid 0, hence
        // the zeroed info and the last test.
        bool reaped = state.child &&
                      ::waitid(static_cast<idtype_t>(kPidfdWaitType), static_cast<id_t>(state.pidfd), &info,
                               WEXITED | waitFlags) == 0 && info.si_pid != 0;
        // A normal exit keeps its own status even if TerminateProcess was called. A SIGKILL with
        // terminateCode set gives that code instead of 137; another signal gives 128 plus its
        // number, so SIGSEGV (11) becomes 139. Without a reaped status the code is terminateCode,
        // or 0.
        std::int64_t terminated = state.terminateCode.load();
        if (reaped && info.si_code == CLD_EXITED) {
            code = static_cast<DWORD>(info.si_status);
        } else if (reaped && terminated >= 0 && info.si_status == SIGKILL) {
            code = static_cast<DWORD>(terminated);
        } else if (reaped) {
            code = 128 + static_cast<DWORD>(info.si_status);
        } else if (terminated >= 0) {
            code = static_cast<DWORD>(terminated);
        }
        // The code is stored before exited, since readers test exited first; the bumps come last,
        // so a waiter that wakes finds the process signalled.
        state.exitCode.store(code);
        state.exited.store(1);
        state.change.Bump();
        ProcessGeneration()->Bump();
    }

    std::mutex mutex_;
    int epoll_ = -1;
    pid_t owner_ = 0;  // the process whose thread waits on epoll_
    std::map<int, std::shared_ptr<ProcessState>> watched_;
    std::map<pid_t, std::weak_ptr<ProcessState>> children_;
};

}  // namespace

ProcessState::~ProcessState() {
    if (pidfd >= 0) ::close(pidfd);
}

void WatchProcess(const std::shared_ptr<ProcessState>& state) { CProcessWatcher::Instance().Watch(state); }

std::shared_ptr<ProcessState> FindChild(pid_t pid) { return CProcessWatcher::Instance().FindChild(pid); }

void RememberChild(const std::shared_ptr<ProcessState>& state) { CProcessWatcher::Instance().RememberChild(state); }

std::shared_ptr<ProcessState> LookupProcess(HANDLE handle) {
    auto object = LookupHandleAs<CProcessObject>(handle, HandleKind::Process);
    return object ? object->State() : nullptr;
}

int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Signal 0 sends nothing and only tests that the process still exists; one that has ended but is
// not yet reaped counts as existing.
bool PidfdSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

std::optional<std::uint64_t> ProcessStartTicks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks and parentheses: fields follow the last ')'.
    auto close = text.rfind(')');
    // A process that is gone has no stat file, so the text is empty.
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace zep::detail
