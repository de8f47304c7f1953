// Internal: the message queue of one thread: posted messages, messages sent to it by other threads
// (and processes), the quit request and the thread's timers. The thread sleeps on the queue's
// change word, which every arrival bumps.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "../../kernel/src/sync_waitable.h"
#include "zep/winuser.h"

namespace zep::ui {

class CMessageQueue;

// A message sent from another thread or process, waiting to be handled by the queue's thread.
struct CSentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool fromOtherProcess = false;
    LRESULT result = 0;
    std::atomic<std::uint32_t> done {0};
    // The sending thread of this process, woken when done.
    std::shared_ptr<CMessageQueue> sender;
    // A sender in another process: the answer goes back to it.
    std::uint32_t replyPid = 0;
    std::uint64_t replyId = 0;
};

struct CPostedMessage {
    MSG msg;
    bool fromOtherProcess;
};

struct CTimer {
    HWND hwnd;
    UINT_PTR id;
    UINT ms;
    TIMERPROC proc;
    std::uint64_t dueMs;
};

// What Take found for the caller.
struct CTaken {
    MSG msg {};
    bool fromOtherProcess = false;
};

class CMessageQueue {
public:
    explicit CMessageQueue(DWORD threadId);
    ~CMessageQueue();
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    DWORD ThreadId() const { return threadId_; }

    // False once the thread has ended.
    bool Post(const MSG& msg, bool fromOtherProcess);
    bool PostSent(std::shared_ptr<CSentMessage> sent);
    void PostQuit(int exitCode);

    // The oldest sent message, removed; nullptr when none waits.
    std::shared_ptr<CSentMessage> TakeSent();
    bool HasSent();
    // A posted message, then WM_QUIT, then a due timer, matching the filter (hwnd NULL: any; first
    // and last 0: any message). remove false leaves a posted message in the queue.
    bool Take(CTaken* out, HWND filter, UINT first, UINT last, bool remove);
    // The earliest timer, as CLOCK_MONOTONIC milliseconds; UINT64_MAX when there is none.
    std::uint64_t NextTimerDue();

    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    void KillTimersOf(HWND hwnd);
    // Drops the posted messages of a destroyed window.
    void Forget(HWND hwnd);

    // Sleep protocol: note Seen(), look for work, then SleepUntil(seen, deadline or nullptr).
    std::uint32_t Seen() const { return wake_.value.load(std::memory_order_seq_cst); }
    void SleepUntil(std::uint32_t seen, const timespec* deadline);
    void Wake();

    // The thread ended: every message still sent to it is answered 0, and nothing more arrives.
    void End();

private:
    const DWORD threadId_;
    ChangeWord wake_ {};
    // A thread that also watches the process's socket sleeps in poll(), woken through this.
    int wakeFd_ = -1;
    std::atomic<std::uint32_t> pollers_ {0};
    std::mutex mutex_;
    std::deque<CPostedMessage> posted_;
    std::deque<std::shared_ptr<CSentMessage>> sent_;
    std::vector<CTimer> timers_;
    bool quit_ = false;
    int quitCode_ = 0;
    bool ended_ = false;
    UINT_PTR nextThreadTimerId_ = 1;
};

// The calling thread's queue, made on first use.
std::shared_ptr<CMessageQueue> CurrentQueue();
// The queue of a thread of this process, nullptr when it has none (or has ended).
std::shared_ptr<CMessageQueue> QueueOfThread(DWORD threadId);

// CLOCK_MONOTONIC in milliseconds.
std::uint64_t MonotonicMs();
timespec MsToTimespec(std::uint64_t ms);

// Completes a sent message: stores the result and wakes its sender, here or in another process.
void CompleteSent(CSentMessage& sent, LRESULT result);

// Calls the window's procedure on this thread, marked as from another process or not.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromOtherProcess);
// Handles the messages sent to this thread that wait; true when it handled one.
bool ServeSent(CMessageQueue& queue);
// Waits until sent is done, serving the messages sent to this thread meanwhile. stillThere (asked
// every 100 ms) tells whether the target can still answer; when it cannot, the answer is 0.
LRESULT WaitForAnswer(CSentMessage& sent, CMessageQueue& own, bool (*stillThere)(HWND), HWND target);

}  // namespace zep::ui
