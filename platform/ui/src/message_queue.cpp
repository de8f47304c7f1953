/*
 * Keeps a message queue per thread and lets that thread sleep until there is work for it. Other
 * threads find a queue through a map of weak pointers, while a thread-local owner holds a strong
 * one and tears the queue down when the thread exits. Arrivals change the lists under the mutex
 * and then call Wake. The reader notes the change word, looks for work, and sleeps only if the
 * word has not moved since, so an arrival between the look and the sleep is not missed. It sleeps
 * on a futex, or in poll() when the process has a datagram socket to watch too.
 */
#include "message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <unordered_map>

#include "device_windows.h"
#include "window_table.h"
#include "zep/sync.h"
#include "zep/timeapi.h"

namespace zep::ui {

namespace {

// Both bounds are inclusive; 0 and 0 together mean no filter.
bool InRange(UINT message, UINT first, UINT last) {
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

// Queues of the threads of this process, by thread id.
std::mutex g_queuesMutex;
// The pointers are weak, so an entry does not keep a queue alive.
auto* g_queues = new std::unordered_map<DWORD, std::weak_ptr<CMessageQueue>>;  // lives until exit

// Ends the thread's queue when the thread ends.
struct CQueueOwner {
    std::shared_ptr<CMessageQueue> queue;
    ~CQueueOwner();
};

thread_local CQueueOwner t_owner;

}  // namespace

std::uint64_t MonotonicMs() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Rounds down to whole milliseconds: 2 s and 1,999,999 ns give 2001.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

// Splits into seconds and the rest: 1500 gives 1 s and 500,000,000 ns.
timespec MsToTimespec(std::uint64_t ms) {
    timespec t {};
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
    return t;
}

CMessageQueue::CMessageQueue(DWORD threadId) : threadId_(threadId) {
    // If this fails the descriptor stays negative and SleepUntil uses the futex instead.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CMessageQueue::~CMessageQueue() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The word changes before pollers_ is read, while SleepUntil raises pollers_ before it rereads the
// word. With either order reversed, a thread could enter poll() unnoticed and sleep through the
// arrival.
void CMessageQueue::Wake() {
    wake_.Bump();
    if (pollers_.load(std::memory_order_seq_cst) != 0) {
        std::uint64_t one = 1;
        // The eventfd stays readable until it is read, so a write that lands just before poll()
        // starts still ends it at once.
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

bool CMessageQueue::Post(const MSG& msg, bool fromOtherProcess) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that End takes to set it, so nothing can join the lists after End
        // has emptied them.
        if (ended_) return false;
        posted_.push_back({msg, fromOtherProcess});
    }
    Wake();
    return true;
}

bool CMessageQueue::PostSent(std::shared_ptr<CSentMessage> sent) {
    {
        std::lock_guard lock(mutex_);
        // On false the caller must not wait, because nobody will answer.
        if (ended_) return false;
        sent_.push_back(std::move(sent));
    }
    Wake();
    return true;
}

void CMessageQueue::PostQuit(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        // A flag rather than a list entry: Take reports it only when no posted message matches,
        // and a second call before that replaces the exit code.
        quit_ = true;
        quitCode_ = exitCode;
    }
    Wake();
}

std::shared_ptr<CSentMessage> CMessageQueue::TakeSent() {
    std::lock_guard lock(mutex_);
    if (sent_.empty()) return nullptr;
    // Removed before it is handled, so a procedure that serves messages itself cannot get the same
    // one again.
    auto sent = std::move(sent_.front());
    sent_.pop_front();
    return sent;
}

bool CMessageQueue::HasSent() {
    std::lock_guard lock(mutex_);
    return !sent_.empty();
}

bool CMessageQueue::Take(CTaken* out, HWND filter, UINT first, UINT last, bool remove) {
    std::lock_guard lock(mutex_);
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        // Messages that do not match are passed over and keep their place and order.
        if (filter && it->msg.hwnd != filter) continue;
        if (!InRange(it->msg.message, first, last)) continue;
        out->msg = it->msg;
        out->fromOtherProcess = it->fromOtherProcess;
        if (remove) posted_.erase(it);
        return true;
    }
    // WM_QUIT belongs to no window, so only the message range is tested and a window filter does
    // not hold it back.
    if (quit_ && InRange(WM_QUIT, first, last)) {
        out->msg = MSG {};
        out->msg.message = WM_QUIT;
        // Widened with its sign, so an exit code of -1 is still -1 when wParam is cast back to
        // int.
        out->msg.wParam = static_cast<WPARAM>(static_cast<LONG_PTR>(quitCode_));
        out->msg.time = GetTickCount();
        out->fromOtherProcess = false;
        if (remove) quit_ = false;
        return true;
    }
    if (!InRange(WM_TIMER, first, last)) return false;
    const std::uint64_t now = MonotonicMs();
    for (auto& timer : timers_) {
        if (timer.dueMs > now || (filter && timer.hwnd != filter)) continue;
        out->msg = MSG {};
        out->msg.hwnd = timer.hwnd;
        out->msg.message = WM_TIMER;
        out->msg.wParam = timer.id;
        // DispatchMessageW reads the timer procedure back from lParam and calls it.
        out->msg.lParam = reinterpret_cast<LPARAM>(timer.proc);
        out->msg.time = GetTickCount();
        out->fromOtherProcess = false;
        // A late timer fires once, not once per interval missed.
        if (remove) timer.dueMs = now + timer.ms;
        return true;
    }
    return false;
}

std::uint64_t CMessageQueue::NextTimerDue() {
    std::lock_guard lock(mutex_);
    // Stays at the maximum with no timers, which TakeMessage takes as sleeping without a deadline.
    std::uint64_t due = UINT64_MAX;
    for (auto& timer : timers_) due = std::min(due, timer.dueMs);
    return due;
}

UINT_PTR CMessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    {
        std::lock_guard lock(mutex_);
        if (!hwnd) {
            // A thread timer gets an id of its own unless it replaces one of this thread's.
            bool known = id != 0 && std::any_of(timers_.begin(), timers_.end(),
                                                [&](const CTimer& t) { return !t.hwnd && t.id == id; });
            // The caller's id is dropped here, so a thread must use the returned id to kill or
            // replace its timer.
            if (!known) id = nextThreadTimerId_++;
        }
        const std::uint64_t due = MonotonicMs() + ms;
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const CTimer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != timers_.end())
            *it = CTimer {hwnd, id, ms, proc, due};
        else
            timers_.push_back(CTimer {hwnd, id, ms, proc, due});
    }
    Wake();  // the thread may sleep until a later deadline
    // A window's timer may have id 0, but a result of 0 means failure; 1 is returned while the
    // timer is stored under 0.
    return hwnd ? (id != 0 ? id : 1) : id;
}

bool CMessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const CTimer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end()) return false;
    // Take makes WM_TIMER from this list on demand, so no queued copy is left to remove.
    timers_.erase(it);
    return true;
}

void CMessageQueue::KillTimersOf(HWND hwnd) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [&](const CTimer& t) { return t.hwnd == hwnd; });
}

void CMessageQueue::Forget(HWND hwnd) {
    std::lock_guard lock(mutex_);
    // Sent messages stay, since their senders wait for an answer; ServeSent answers 0 for a window
    // that is gone.
    std::erase_if(posted_, [&](const CPostedMessage& p) { return p.msg.hwnd == hwnd; });
}

// The deadline is an absolute CLOCK_MONOTONIC time. The call may return early with nothing to do,
// so callers loop and look again.
void CMessageQueue::SleepUntil(std::uint32_t seen, const timespec* deadline) {
    const int datagrams = DatagramFd();
    if (datagrams < 0 || wakeFd_ < 0) {
        wake_.sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (wake_.value.load(std::memory_order_seq_cst) == seen) FutexWaitUntil(&wake_.value, seen, deadline);
        wake_.sleepers.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    pollers_.fetch_add(1, std::memory_order_seq_cst);
    if (wake_.value.load(std::memory_order_seq_cst) == seen) {
        int timeout = -1;
        if (deadline) {
            // Rounded up to a whole millisecond: 1 ns counts as 1 ms. Rounding down would end
            // poll() before the deadline and make the caller spin until it passed.
            std::uint64_t due = static_cast<std::uint64_t>(deadline->tv_sec) * 1000 +
                                static_cast<std::uint64_t>(deadline->tv_nsec + 999'999) / 1'000'000;
            std::uint64_t now = MonotonicMs();
            // poll() takes a relative int: a deadline already past gives 0, a look without
            // sleeping, and a very long wait is cut short and repeated by the caller.
            timeout = due > now ? static_cast<int>(std::min<std::uint64_t>(due - now, INT32_MAX)) : 0;
        }
        pollfd ready[2] = {{wakeFd_, POLLIN, 0}, {datagrams, POLLIN, 0}};
        CountSocketWaiter(1);
        ::poll(ready, 2, timeout);
        CountSocketWaiter(-1);
        // Awake again: what this thread now delivers to its own queue needs no wake-up.
        pollers_.fetch_sub(1, std::memory_order_seq_cst);
        if (ready[0].revents & POLLIN) {
            std::uint64_t count;
            // Reading resets the counter; otherwise the next poll() would return at once.
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if (ready[1].revents & POLLIN) TakeDatagrams();
        return;
    }
    pollers_.fetch_sub(1, std::memory_order_seq_cst);
}

void CMessageQueue::End() {
    std::deque<std::shared_ptr<CSentMessage>> left;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        left.swap(sent_);
        posted_.clear();
        timers_.clear();
    }
    // Answered after the lock is released, since completing a message wakes its sender through
    // another queue.
    for (auto& sent : left) CompleteSent(*sent, 0);
}

CQueueOwner::~CQueueOwner() {
    if (!queue) return;
    {
        // Leaves the map first so that no other thread finds the queue any more, then the windows
        // go, and End last turns away those who still hold a pointer to it.
        std::lock_guard lock(g_queuesMutex);
        g_queues->erase(queue->ThreadId());
    }
    DropWindowsOfThread(queue->ThreadId());
    queue->End();
}

std::shared_ptr<CMessageQueue> CurrentQueue() {
    if (!t_owner.queue) {
        auto queue = std::make_shared<CMessageQueue>(GetCurrentThreadId());
        std::lock_guard lock(g_queuesMutex);
        (*g_queues)[queue->ThreadId()] = queue;
        t_owner.queue = std::move(queue);
    }
    return t_owner.queue;
}

std::shared_ptr<CMessageQueue> QueueOfThread(DWORD threadId) {
    std::lock_guard lock(g_queuesMutex);
    auto it = g_queues->find(threadId);
    return it == g_queues->end() ? nullptr : it->second.lock();
}

}  // namespace zep::ui
