// Threads, in-process waits, critical sections and interlocked operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <cerrno>
#include <vector>

#include "zep/windows.h"

namespace {

using zep::UniqueHandle;

// The parameter itself becomes the exit code: 7 passed as a pointer comes back as 7.
DWORD ReturnParam(LPVOID param) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(param)); }

// Holds a thread back until the test sets go. The event is manual reset, so a thread that arrives
// late still finds it set.
struct Gate {
    UniqueHandle go{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Stored before passed, so whoever reads passed as true also reads the right id.
    std::atomic<DWORD> seenThreadId{0};
    std::atomic<bool> passed{false};  // the thread's last use of the gate
};

// The gate must stay alive until passed is true; the thread does not touch it after that.
DWORD WaitForGate(LPVOID param) {
    auto* gate = static_cast<Gate*>(param);
    gate->seenThreadId = GetCurrentThreadId();
    WaitForSingleObject(gate->go.get(), INFINITE);
    gate->passed = true;
    return 42;
}

TEST(Threads, ExitCodeIsStillActiveUntilTheThreadEndsThenItsResult) {
    Gate gate;
    DWORD id = 0;
    UniqueHandle thread(CreateThread(nullptr, 0, &WaitForGate, &gate, 0, &id));
    ASSERT_TRUE(thread);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    // The gate is still closed, so the thread cannot have ended yet.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
    SetEvent(gate.go.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.seenThreadId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);  // stays signalled
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    UniqueHandle thread(CreateThread(nullptr, 0, &ReturnParam, reinterpret_cast<LPVOID>(7), CREATE_SUSPENDED,
                                     nullptr));
    ASSERT_TRUE(thread);
    // ReturnParam ends almost at once when it runs, so a timeout after 20 ms shows that it has not
    // been started.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 20), WAIT_TIMEOUT);
    // The result is the suspend count before the call: 1 for a thread created suspended, and 0
    // further down, where the thread has already ended.
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(ResumeThread(thread.get()), 0u);
}

TEST(Threads, ThreadOutlivesItsClosedHandleAndPriorityIsKept) {
    // Without a handle the thread cannot be waited for: the gate outlives the test, and the test
    // ends only once the thread has passed it (on a loaded host the thread may start late).
    static Gate gate;
    HANDLE raw = CreateThread(nullptr, 0, &WaitForGate, &gate, 0, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(SetThreadPriority(raw, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(raw), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    // Set back so that later tests in this process do not run at the raised priority.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(CloseHandle(raw));
    SetEvent(gate.go.get());  // the thread still runs and ends on its own
    // The closed handle no longer names the thread, even though the thread itself may still be
    // running.
    EXPECT_EQ(WaitForSingleObject(raw, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Looks every 10 ms, at most 6000 times, which is about a minute.
    for (int waited = 0; waited < 60000 && !gate.passed.load(); waited += 10) Sleep(10);
    EXPECT_TRUE(gate.passed.load());
    // ...and until the thread is gone, so that it is not still ending while the process exits.
    const std::string task = "/proc/self/task/" + std::to_string(gate.seenThreadId.load());
    // Linux lists each live thread of a process under /proc/self/task by its id, and the entry
    // goes away once the thread has ended.
    for (int waited = 0; waited < 60000 && ::access(task.c_str(), F_OK) == 0; waited += 10) Sleep(10);
    EXPECT_NE(::access(task.c_str(), F_OK), 0);
}

TEST(Waits, TimeLimitsOfZeroAndAFewMillisecondsTimeOut) {
    UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    for (DWORD ms : {0u, 1u, 5u}) EXPECT_EQ(WaitForSingleObject(event.get(), ms), WAIT_TIMEOUT) << ms;
    // The same handle listed twice is no error in a wait for any object; the call just times out.
    HANDLE both[] = {event.get(), event.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 3), WAIT_TIMEOUT);
    EXPECT_EQ(WAIT_TIMEOUT, 258u);
    EXPECT_EQ(INFINITE, 0xFFFFFFFFu);
}

TEST(Waits, AutoResetReleasesOneWaitManualResetStaysSet) {
    UniqueHandle autoEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    UniqueHandle manual(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_OBJECT_0);
    // The wait before took the signal, while the manual-reset event below answers twice and stays
    // set until ResetEvent.
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    ResetEvent(manual.get());
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_TIMEOUT);
}

TEST(Waits, MultipleObjectsReportsTheFirstSignalledAndWaitAllNeedsAll) {
    UniqueHandle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle b(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE handles[] = {a.get(), b.get()};
    // Besides reporting index 1, this wait resets b, so b has to be set again before the wait-all.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(b.get());
    // Only b is set. A wait-all must not take b while a is missing, or the single wait on b that
    // follows would time out.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b.get(), 0), WAIT_OBJECT_0) << "a failed wait-all took nothing";
    SetEvent(a.get());
    SetEvent(b.get());
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_OBJECT_0);
    // The successful wait-all took both signals at once, so nothing is left for this one.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
}

// The pause lets the caller block first, so that its wait is really woken and does not merely find
// the event set.
DWORD SetAfterAWhile(LPVOID param) {
    Sleep(10);
    SetEvent(static_cast<HANDLE>(param));
    return 0;
}

TEST(Waits, MultipleObjectsWakesWhenAnotherThreadSignalsEvenAcrossGenerations) {
    UniqueHandle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle thread(CreateThread(nullptr, 0, &SetAfterAWhile, b.get(), 0, nullptr));
    HANDLE handles[] = {a.get(), b.get(), thread.get()};
    // Counts only the first two handles, so the end of the thread cannot answer it. It also takes
    // b's signal, which leaves the thread at index 2 as the only one that can end the next wait.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
}

TEST(Waits, BadHandlesFail) {
    HANDLE bogus = reinterpret_cast<HANDLE>(0x7777);
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(bogus));
    // An empty list is an error, not a wait that is met at once.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
}

// Ends without releasing on purpose, which leaves the mutex abandoned for the next wait.
DWORD TakeMutexAndEnd(LPVOID param) {
    WaitForSingleObject(static_cast<HANDLE>(param), INFINITE);
    return 0;
}

TEST(Mutexes, RecursionOwnershipAndAThreadThatEndsOwningIt) {
    // Created as owned, then taken once more: two takes need two releases, and the third release
    // fails because nobody owns the mutex any longer.
    UniqueHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);  // recursive
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    UniqueHandle thread(CreateThread(nullptr, 0, &TakeMutexAndEnd, mutex.get(), 0, nullptr));
    WaitForSingleObject(thread.get(), INFINITE);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    // The release cleared the abandoned mark, so this is an ordinary take.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

// A thread that takes a mutex while it has no descriptor left (so it cannot read its own start
// time) owns it like any other: nobody else takes it, and it takes it again and releases it.
struct StarvedOwner {
    UniqueHandle mutex{CreateMutexW(nullptr, FALSE, nullptr)};
    UniqueHandle took{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Keeps the thread alive as owner until the test has tried to take the mutex itself.
    UniqueHandle checked{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The plain fields need no lock, because the events order their use: starved and firstTake are
    // written before took is set, and secondTake and released are read only after the thread has
    // ended.
    bool starved = false;
    DWORD firstTake = 0, secondTake = 0;
    bool released = false;

    static DWORD Run(LPVOID param) {
        auto* self = static_cast<StarvedOwner*>(param);
        rlimit saved{};
        ::getrlimit(RLIMIT_NOFILE, &saved);
        // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can
        // be put back without special rights. The limit counts for the whole process, not just
        // this thread.
        rlimit low = saved;
        low.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &low);
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
        // The loop stops at the open that failed, so errno is still its own. EMFILE shows that the
        // descriptors ran out and that the open did not fail for another reason.
        self->starved = errno == EMFILE;
        self->firstTake = WaitForSingleObject(self->mutex.get(), 0);
        // The descriptors and the limit are put back before took is set, so the test thread goes
        // on under normal conditions.
        for (int fd : fillers) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);

        SetEvent(self->took.get());
        WaitForSingleObject(self->checked.get(), INFINITE);
        self->secondTake = WaitForSingleObject(self->mutex.get(), 0);
        // The two takes need two releases, and released is true only if both succeed.
        self->released = ReleaseMutex(self->mutex.get()) && ReleaseMutex(self->mutex.get());
        return 0;
    }
};

TEST(Mutexes, OwnerThatCouldNotReadItsStartTimeIsNotTakenForDead) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors; with none left they report false faults.
    GTEST_SKIP() << "runs without sanitizers only (it uses up every file descriptor)";
#endif
    StarvedOwner owner;
    UniqueHandle thread(CreateThread(nullptr, 0, &StarvedOwner::Run, &owner, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(owner.took.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(owner.starved) << "the thread had descriptors left";
    EXPECT_EQ(owner.firstTake, WAIT_OBJECT_0);
    // The owner is blocked on checked at this point, so it is alive and the mutex must still count
    // as taken.
    EXPECT_EQ(WaitForSingleObject(owner.mutex.get(), 0), WAIT_TIMEOUT) << "a live owner was taken for dead";
    SetEvent(owner.checked.get());
    WaitForSingleObject(thread.get(), INFINITE);
    EXPECT_EQ(owner.secondTake, WAIT_OBJECT_0) << "recursive for its owner";
    EXPECT_TRUE(owner.released);
    EXPECT_EQ(WaitForSingleObject(owner.mutex.get(), 0), WAIT_OBJECT_0) << "released, not abandoned";
    EXPECT_TRUE(ReleaseMutex(owner.mutex.get()));
}

// Its thread takes the mutex and then blocks on an event that the test sets only after terminating
// it. If returned ever becomes true, the thread ran on past that point.
struct Stuck {
    UniqueHandle never{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle mutex{CreateMutexW(nullptr, FALSE, nullptr)};
    UniqueHandle owns{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> returned{false};

    static DWORD Run(LPVOID param) {
        auto* self = static_cast<Stuck*>(param);
        WaitForSingleObject(self->mutex.get(), INFINITE);
        SetEvent(self->owns.get());
        WaitForSingleObject(self->never.get(), INFINITE);
        self->returned = true;
        return 0;
    }
};

TEST(Threads, TerminatedThreadStopsWithTheGivenCodeAndAbandonsItsMutex) {
    Stuck stuck;
    UniqueHandle thread(CreateThread(nullptr, 0, &Stuck::Run, &stuck, 0, nullptr));
    // Terminating the thread before it owns the mutex would leave nothing to abandon.
    ASSERT_EQ(WaitForSingleObject(stuck.owns.get(), INFINITE), WAIT_OBJECT_0);
    // As a DWORD, -10 is 0xFFFFFFF6, so the check below also shows that the code keeps all its 32
    // bits.
    EXPECT_TRUE(TerminateThread(thread.get(), static_cast<DWORD>(-10)));
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, static_cast<DWORD>(-10));
    EXPECT_EQ(WaitForSingleObject(stuck.mutex.get(), INFINITE), WAIT_ABANDONED);
    ReleaseMutex(stuck.mutex.get());
    // Opens the way for a thread that is still waiting after all; the 20 ms give it time to set
    // returned.
    SetEvent(stuck.never.get());
    Sleep(20);
    EXPECT_FALSE(stuck.returned) << "a terminated thread never runs again";

    UniqueHandle ended(CreateThread(nullptr, 0, &ReturnParam, reinterpret_cast<LPVOID>(3), 0, nullptr));
    WaitForSingleObject(ended.get(), INFINITE);
    // Succeeds on a thread that has already ended, but changes nothing: the code stays 3 and does
    // not become 99.
    EXPECT_TRUE(TerminateThread(ended.get(), 99));
    GetExitCodeThread(ended.get(), &code);
    EXPECT_EQ(code, 3u) << "an ended thread keeps its own code";
}

// value is a plain number that only the critical section protects, while atomicValue is changed
// outside it and relies on the interlocked call alone. The section must be initialized before a
// thread counts.
struct Counter {
    CRITICAL_SECTION cs;
    long value = 0;
    LONG atomicValue = 0;
};

DWORD CountUp(LPVOID param) {
    auto* counter = static_cast<Counter*>(param);
    for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&counter->cs);
        // Entered twice by the same thread: a lock that does not nest would block here for good.
        // It takes as many leaves before the other thread can get in.
        EnterCriticalSection(&counter->cs);
        ++counter->value;
        LeaveCriticalSection(&counter->cs);
        LeaveCriticalSection(&counter->cs);
        InterlockedIncrement(&counter->atomicValue);
    }
    return 0;
}

TEST(CriticalSections, ExcludeOtherThreadsAndNestInOne) {
    Counter counter;
    InitializeCriticalSection(&counter.cs);
    UniqueHandle t1(CreateThread(nullptr, 0, &CountUp, &counter, 0, nullptr));
    UniqueHandle t2(CreateThread(nullptr, 0, &CountUp, &counter, 0, nullptr));
    HANDLE both[] = {t1.get(), t2.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    // Two threads of 10000 rounds each; an increment lost to a race would make the sum smaller.
    EXPECT_EQ(counter.value, 20000);
    EXPECT_EQ(counter.atomicValue, 20000);
    // Succeeds only if the threads left the section as often as they entered it.
    EXPECT_TRUE(TryEnterCriticalSection(&counter.cs));
    LeaveCriticalSection(&counter.cs);
    DeleteCriticalSection(&counter.cs);
}

TEST(Interlocked, ReturnValues) {
    LONG v = 5;
    // Increment and decrement return the new value, while the exchanges and the add below return
    // the one from before: adding 10 to 1 returns 1 and leaves 11.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);
}

TEST(Processes, IdsAreTheHostIds) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
    // The thread id is the kernel's own, which is why a thread's entry under /proc/self/task can
    // be found by the id it reports.
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::gettid()));
}

}  // namespace
