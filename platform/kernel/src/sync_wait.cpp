// Waits on one or several objects, with time limits measured on CLOCK_MONOTONIC.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "sync_waitable.h"
#include "zep/sync.h"

namespace zep {

namespace {

// How long a wait sleeps before it looks again when no wake-up is guaranteed: a mutex owner that
// died, or objects whose changes are counted on different generation words.
constexpr long kPollSliceNs = 20'000'000;

timespec Now() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Both nanosecond parts are below one second, so one carry is enough: 5.9 s plus 1'500'000'000 ns
// gives 6 s and 1'400'000'000 ns, which becomes 7.4 s.
timespec AddNs(timespec t, long long ns) {
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
    return t;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// One attempt to satisfy the wait; WAIT_TIMEOUT when it cannot be satisfied now.
DWORD TryObjects(const std::vector<std::shared_ptr<CWaitable>>& objects, bool waitAll) {
    if (!waitAll) {
        // The lowest signalled index wins, and the objects after it are left untaken.
        for (std::size_t i = 0; i < objects.size(); ++i) {
            bool abandoned = false;
            if (objects[i]->TryTake(&abandoned))
                return static_cast<DWORD>(i) + (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        }
        return WAIT_TIMEOUT;
    }
    // Looks at all objects before taking one, so a wait that can't succeed yet normally disturbs
    // nothing. The state may still change before the loop below, which is why that loop can fail
    // too.
    for (auto& object : objects)
        if (!object->IsSignaled()) return WAIT_TIMEOUT;
    DWORD result = WAIT_OBJECT_0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        bool abandoned = false;
        if (!objects[i]->TryTake(&abandoned)) {
            // Another waiter came first: give back what we took and wait again.
            while (i-- > 0) objects[i]->Untake();
            return WAIT_TIMEOUT;
        }
        // The first abandoned mutex decides the result; a later one does not replace its index.
        if (abandoned && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    }
    return result;
}

DWORD WaitObjects(const std::vector<std::shared_ptr<CWaitable>>& objects, bool waitAll, DWORD ms) {
    timespec deadline {};
    // Widened before multiplying, because milliseconds times 1'000'000 overflows 32 bits from 4295
    // ms on.
    if (ms != INFINITE) deadline = AddNs(Now(), static_cast<long long>(ms) * 1'000'000);

    // A single object sleeps on its own change word; several sleep on their common generation.
    ChangeWord* word = objects.size() == 1 ? objects[0]->Change() : objects[0]->Generation();
    bool poll = false;
    for (auto& object : objects) {
        if (object->NeedsPolling()) poll = true;
        if (objects.size() > 1 && object->Generation() != word) poll = true;
    }

    // Registered before the counter is read, while Bump raises the counter before it reads
    // sleepers. With sequentially consistent order, either the waker sees this sleeper or this
    // thread sees the new count, so no wake-up is lost.
    word->sleepers.fetch_add(1, std::memory_order_seq_cst);
    DWORD result;
    for (;;) {
        // Must be read before the objects are tried. A change that arrives after the attempt makes
        // the counter differ from seen, and the futex call then returns at once instead of
        // sleeping through it.
        std::uint32_t seen = word->value.load(std::memory_order_seq_cst);
        result = TryObjects(objects, waitAll);
        if (result != WAIT_TIMEOUT) break;
        timespec now = Now();
        // Checked after the attempt, so a limit of 0 still tries the objects once.
        if (ms != INFINITE && !Before(now, deadline)) break;
        timespec wakeAt = deadline;
        bool bounded = ms != INFINITE;
        if (poll) {
            // The slice never passes the deadline: a polling wait of 50 ms wakes after about 20,
            // 40 and 50 ms.
            timespec slice = AddNs(now, kPollSliceNs);
            if (!bounded || Before(slice, wakeAt)) wakeAt = slice;
            bounded = true;
        }
        // Why the sleep ended doesn't matter; a wake, a signal or a timeout all lead to another
        // attempt.
        FutexWaitUntil(&word->value, seen, bounded ? &wakeAt : nullptr);
    }
    word->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

std::shared_ptr<CWaitable> LookupWaitable(HANDLE handle) {
    auto object = LookupHandle(handle);
    if (!object) return nullptr;
    auto waitable = std::dynamic_pointer_cast<CWaitable>(object);
    if (!waitable) SetLastError(ERROR_INVALID_HANDLE);
    return waitable;
}

}  // namespace

// FUTEX_WAIT_BITSET takes an absolute time, where plain FUTEX_WAIT takes a relative one. The
// private flag is left out because the word may be shared between processes.
void FutexWaitUntil(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET, expected, deadline,
              nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<std::uint32_t>* word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

ChangeWord* ProcessGeneration() {
    static ChangeWord generation {};
    return &generation;
}

}  // namespace zep

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
    auto object = zep::LookupWaitable(handle);
    if (!object) return WAIT_FAILED;
    return zep::WaitObjects({object}, false, ms);
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    // WaitObjects reads objects[0], so an empty list must be refused here.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<zep::CWaitable>> objects;
    // The shared pointers keep the objects alive for the whole wait, even if a handle is closed
    // meanwhile. One bad handle fails the call before anything is taken.
    for (DWORD i = 0; i < count; ++i) {
        auto object = zep::LookupWaitable(handles[i]);
        if (!object) return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    return zep::WaitObjects(objects, waitAll != FALSE, ms);
}

extern "C" void Sleep(DWORD ms) {
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    // With an absolute deadline, a sleep interrupted by signals resumes without growing longer.
    timespec deadline = zep::AddNs(zep::Now(), static_cast<long long>(ms) * 1'000'000);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
