// Threads with exit codes; a thread handle is signalled when the thread has ended.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "sync_waitable.h"
#include "zep/sync.h"

namespace zep {

namespace {

struct ThreadState {
    ChangeWord change {};
    std::atomic<std::uint32_t> ending {0};  // claimed by the thread's end or by TerminateThread
    std::atomic<std::uint32_t> finished {0};
    std::atomic<std::uint32_t> suspendCount {0};
    std::atomic<std::uint32_t> tid {0};
    std::atomic<DWORD> exitCode {STILL_ACTIVE};
    std::atomic<int> priority {THREAD_PRIORITY_NORMAL};
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID param = nullptr;
};

// Priority of a thread the layer did not start (the main thread, host threads).
thread_local std::atomic<int> t_foreignPriority {THREAD_PRIORITY_NORMAL};
thread_local ThreadState* t_current = nullptr;

const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

class CThreadObject : public CWaitable {
public:
    explicit CThreadObject(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}
    HandleKind Kind() const override { return HandleKind::Thread; }
    bool TryTake(bool* abandoned) override {
        *abandoned = false;
        return state_->finished.load() != 0;
    }
    bool IsSignaled() override { return state_->finished.load() != 0; }
    void Untake() override {}
    ChangeWord* Change() override { return &state_->change; }
    ChangeWord* Generation() override { return ProcessGeneration(); }
    ThreadState& State() { return *state_; }

private:
    std::shared_ptr<ThreadState> state_;
};

// Records the end of a thread once, whether it returned or was terminated.
bool Finish(ThreadState& state, DWORD code) {
    std::uint32_t expected = 0;
    if (!state.ending.compare_exchange_strong(expected, 1)) return false;
    state.exitCode.store(code);
    state.finished.store(1);
    state.change.Bump();
    ProcessGeneration()->Bump();
    return true;
}

// Terminated threads of this process: they sit in the signal handler for good.
std::mutex g_terminatedMutex;
std::set<std::uint32_t>* g_terminated = new std::set<std::uint32_t>;  // lives until exit

int ParkSignal() { return SIGRTMIN + 5; }

void Park(int) {
    for (;;) ::pause();
}

void InstallParkHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &Park;
        sigemptyset(&action.sa_mask);
        ::sigaction(ParkSignal(), &action, nullptr);
    });
}

void* ThreadMain(void* arg) {
    std::unique_ptr<std::shared_ptr<ThreadState>> owned(static_cast<std::shared_ptr<ThreadState>*>(arg));
    std::shared_ptr<ThreadState> state = *owned;
    owned.reset();
    t_current = state.get();
    state->tid.store(static_cast<std::uint32_t>(::gettid()));
    FutexWakeAll(&state->tid);
    for (;;) {
        std::uint32_t count = state->suspendCount.load();
        if (count == 0) break;
        FutexWaitUntil(&state->suspendCount, count, nullptr);
    }
    DWORD code = state->start(state->param);
    Finish(*state, code);
    return nullptr;
}

std::shared_ptr<CThreadObject> LookupThread(HANDLE handle) {
    return LookupHandleAs<CThreadObject>(handle, HandleKind::Thread);
}

}  // namespace

}  // namespace zep

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param,
                               DWORD flags, LPDWORD threadId) {
    using namespace zep;
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    state->start = start;
    state->param = param;
    if (flags & CREATE_SUSPENDED) state->suspendCount.store(1);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto arg = std::make_unique<std::shared_ptr<ThreadState>>(state);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &ThreadMain, arg.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    arg.release();  // the thread owns it now
    // The id is known once the thread runs; callers get it at once, as on the device.
    while (state->tid.load() == 0) FutexWaitUntil(&state->tid, 0, nullptr);
    if (threadId) *threadId = state->tid.load();
    return InsertHandle(std::make_shared<CThreadObject>(std::move(state)));
}

namespace zep {
bool IsTerminatedThread(std::uint32_t tid) {
    std::lock_guard lock(g_terminatedMutex);
    return g_terminated->count(tid) != 0;
}
}  // namespace zep

extern "C" BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    auto thread = zep::LookupThread(handle);
    if (!thread) return FALSE;
    auto& state = thread->State();
    zep::InstallParkHandler();
    std::uint32_t tid = state.tid.load();
    {
        // Marked first, so that its mutexes count as abandoned from the moment it is stopped.
        std::lock_guard lock(zep::g_terminatedMutex);
        zep::g_terminated->insert(tid);
    }
    if (!zep::Finish(state, exitCode)) {
        // It had ended already (or is ending): nothing to stop.
        std::lock_guard lock(zep::g_terminatedMutex);
        zep::g_terminated->erase(tid);
        return TRUE;
    }
    ::syscall(SYS_tgkill, ::getpid(), tid, zep::ParkSignal());
    return TRUE;
}

extern "C" BOOL GetExitCodeThread(HANDLE handle, LPDWORD code) {
    auto thread = zep::LookupThread(handle);
    if (!thread || !code) return FALSE;
    *code = thread->State().finished.load() ? thread->State().exitCode.load() : STILL_ACTIVE;
    return TRUE;
}

extern "C" DWORD ResumeThread(HANDLE handle) {
    auto thread = zep::LookupThread(handle);
    if (!thread) return 0xFFFFFFFFu;
    auto& count = thread->State().suspendCount;
    std::uint32_t previous = count.load();
    while (previous > 0 && !count.compare_exchange_weak(previous, previous - 1)) {
    }
    if (previous == 1) zep::FutexWakeAll(&count);
    return previous;
}

// Priorities are kept as the suite set them; host threads all run at the normal priority
// (raising one needs privileges the device's user does not have).
extern "C" BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (handle == zep::kCurrentThreadPseudoHandle) {
        if (zep::t_current)
            zep::t_current->priority.store(priority);
        else
            zep::t_foreignPriority.store(priority);
        return TRUE;
    }
    auto thread = zep::LookupThread(handle);
    if (!thread) return FALSE;
    thread->State().priority.store(priority);
    return TRUE;
}

extern "C" int GetThreadPriority(HANDLE handle) {
    if (handle == zep::kCurrentThreadPseudoHandle)
        return zep::t_current ? zep::t_current->priority.load() : zep::t_foreignPriority.load();
    auto thread = zep::LookupThread(handle);
    if (!thread) return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
    return thread->State().priority.load();
}

extern "C" HANDLE GetCurrentThread() { return zep::kCurrentThreadPseudoHandle; }

extern "C" DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
