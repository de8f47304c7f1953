// Posted and sent messages, the message loop's calls and timers.
#include <time.h>

#include <algorithm>

#include "control_common.h"
#include "device_windows.h"
#include "message_queue.h"
#include "window_table.h"
#include "zep/sync.h"
#include "zep/timeapi.h"
#include "zep/winerror.h"

namespace zep::ui {

namespace {

constexpr std::uint64_t kAnswerCheckMs = 100;

// Whether the message the thread handles now came from another process, and whether it is a
// sent one (InSendMessage).
thread_local bool t_fromOtherProcess = false;
// A count, because a procedure handling one sent message can wait and serve another inside it.
thread_local int t_inSend = 0;
// The last message GetMessageW or PeekMessageW handed out, for DispatchMessageW's mark.
thread_local CTaken t_lastTaken;

// Sets the thread's marks for the length of one procedure call and restores the earlier ones
// afterwards, so nested calls do not disturb the outer one. With sent false the count is left
// alone, so a direct call made while a sent message is handled still counts as inside it.
struct CMark {
    CMark(bool fromOtherProcess, bool sent) : savedFrom_(t_fromOtherProcess), sent_(sent) {
        t_fromOtherProcess = fromOtherProcess;
        if (sent_) ++t_inSend;
    }
    ~CMark() {
        t_fromOtherProcess = savedFrom_;
        if (sent_) --t_inSend;
    }
    CMark(const CMark&) = delete;
    CMark& operator=(const CMark&) = delete;

private:
    bool savedFrom_;
    bool sent_;
};

// Copies the pointer under the table's lock and lets go before the caller runs it, so the
// procedure is free to use the table itself.
WNDPROC ProcedureOf(HWND hwnd) {
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    CWindowObject* window = table.Find(hwnd);
    return window ? window->proc : nullptr;
}

bool LocalStillThere(HWND hwnd) { return CWindowTable::Instance().Get(hwnd) != nullptr; }

// The cursor position is not compared; the time helps to tell apart two messages with the same
// content.
bool SameMessage(const MSG& a, const MSG& b) {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
           a.time == b.time;
}

// GetMessageW (wait) and PeekMessageW: the messages sent to the thread are handled first, then a
// posted message, WM_QUIT or a due timer is taken; GetMessageW sleeps until one comes.
bool TakeMessage(CTaken* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
    auto queue = CurrentQueue();
    for (;;) {
        // Must come before the looks below. Read after them, it would already include an arrival
        // they missed, and the thread would sleep on it.
        std::uint32_t seen = queue->Seen();
        // Starts over after each one, so waiting sent messages are all handled before a posted one
        // is taken, and what a procedure posted meanwhile is seen.
        if (ServeSent(*queue)) continue;
        if (queue->Take(out, filter, first, last, remove)) return true;
        if (!wait) return false;
        std::uint64_t due = queue->NextTimerDue();
        if (due == UINT64_MAX) {
            queue->SleepUntil(seen, nullptr);
        } else {
            // The sleep ends at the earliest timer, and the next round lets Take turn it into
            // WM_TIMER.
            timespec deadline = MsToTimespec(due);
            queue->SleepUntil(seen, &deadline);
        }
    }
}

}  // namespace

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromOtherProcess) {
    WNDPROC proc = ProcedureOf(hwnd);
    // The window may be gone by now; the result is then 0.
    if (!proc) return 0;
    CMark mark(fromOtherProcess, false);
    return proc(hwnd, message, wParam, lParam);
}

bool ServeSent(CMessageQueue& queue) {
    auto sent = queue.TakeSent();
    if (!sent) return false;
    LRESULT result = 0;
    if (WNDPROC proc = ProcedureOf(sent->hwnd)) {
        CMark mark(sent->fromOtherProcess, true);
        result = proc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    }
    // Reached even when the window no longer exists, so that the sender gets 0 instead of waiting
    // on.
    CompleteSent(*sent, result);
    return true;
}

// Serving its own sent messages while it waits keeps two threads that send to each other from
// blocking for good: each one handles the other's message inside its own wait.
LRESULT WaitForAnswer(CSentMessage& sent, CMessageQueue& own, bool (*stillThere)(HWND), HWND target) {
    std::uint64_t nextCheck = MonotonicMs() + kAnswerCheckMs;
    for (;;) {
        std::uint32_t seen = own.Seen();
        // The acquire load comes before result is read, so a finished answer is seen whole.
        if (sent.done.load(std::memory_order_acquire)) return sent.result;
        if (ServeSent(own)) continue;
        // Compared with the clock rather than tied to a timed-out sleep, so a thread woken often
        // by other arrivals still checks the target.
        if (MonotonicMs() >= nextCheck) {
            if (!stillThere(target)) return 0;
            nextCheck = MonotonicMs() + kAnswerCheckMs;
        }
        timespec deadline = MsToTimespec(nextCheck);
        own.SleepUntil(seen, &deadline);
    }
}

}  // namespace zep::ui

using namespace zep::ui;

namespace zep {

bool MessageFromOtherProcess() { return t_fromOtherProcess; }

}  // namespace zep

extern "C" BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // The calling thread gets a queue here if it had none. Another thread must already have one,
    // or the post fails with ERROR_INVALID_THREAD_ID.
    auto queue = threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOfThread(threadId);
    MSG msg {nullptr, message, wParam, lParam, GetTickCount(), {0, 0}};
    if (!queue || !queue->Post(msg, false)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    if (!IsOwnHandle(hwnd)) return PostToOtherProcess(hwnd, message, wParam, lParam) ? TRUE : FALSE;
    auto window = CWindowTable::Instance().Get(hwnd);
    MSG msg {hwnd, message, wParam, lParam, GetTickCount(), {0, 0}};
    // Post also fails when the window's thread has ended, and the caller sees the same error as
    // for a missing window.
    if (!window || !window->queue->Post(msg, false)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !IsOwnHandle(hwnd)) return SendToOtherProcess(hwnd, message, wParam, lParam);
    auto window = CWindowTable::Instance().Get(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On its own thread the procedure is called directly, ahead of anything that waits in the
    // queue.
    if (window->threadId == GetCurrentThreadId()) return CallProcedure(hwnd, message, wParam, lParam, false);
    auto own = CurrentQueue();
    // Shared with the receiving queue: if this call gives up on the target, the receiver's pointer
    // still leads to a live object.
    auto sent = std::make_shared<CSentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = own;
    // The receiving thread has ended, so there is nothing to wait for.
    if (!window->queue->PostSent(sent)) return 0;
    return WaitForAnswer(*sent, *own, &LocalStillThere, hwnd);
}

extern "C" BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

extern "C" BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Errors give -1, which is not FALSE, so a loop that only tests for zero keeps running on
        // a bad argument or window.
        return -1;
    }
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    TakeMessage(&t_lastTaken, hwnd, first, last, true, true);
    NoteKeyMessage(t_lastTaken.msg);
    *msg = t_lastTaken.msg;
    // Stays set after the return, so code that looks at the message before dispatching it sees
    // where it came from.
    t_fromOtherProcess = t_lastTaken.fromOtherProcess;
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Taken into a local first, so a peek that finds nothing leaves the last message as it was.
    CTaken taken;
    if (!TakeMessage(&taken, hwnd, first, last, (remove & PM_REMOVE) != 0, false)) return FALSE;
    t_lastTaken = taken;
    // Noted only on removal; otherwise a key peeked at and then fetched would be noted twice.
    if (remove & PM_REMOVE) NoteKeyMessage(taken.msg);
    *msg = taken.msg;
    t_fromOtherProcess = taken.fromOtherProcess;
    return TRUE;
}

extern "C" BOOL WaitMessage() {
    CTaken taken;
    // The message is left in place for the next GetMessageW or PeekMessageW; sent messages are
    // handled during the wait.
    TakeMessage(&taken, nullptr, 0, 0, false, true);
    return TRUE;
}

extern "C" LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // The mark holds only for the very message last handed out. One that the program built or
    // altered counts as its own.
    const bool fromOtherProcess = t_lastTaken.fromOtherProcess && SameMessage(*msg, t_lastTaken.msg);
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // A timer procedure takes the place of the window procedure.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        CMark mark(false, false);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // A message posted to a thread has no procedure to go to; the program's loop has to handle it
    // before dispatching.
    if (!msg->hwnd) return 0;
    if (!IsOwnHandle(msg->hwnd)) return 0;
    auto window = CWindowTable::Instance().Get(msg->hwnd);
    // A procedure runs only on the thread that owns the window, so another thread's message is
    // dropped here with 0.
    if (!window || window->threadId != GetCurrentThreadId()) return 0;
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam, fromOtherProcess);
}

extern "C" void PostQuitMessage(int exitCode) { CurrentQueue()->PostQuit(exitCode); }

extern "C" UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    std::shared_ptr<CMessageQueue> queue;
    if (hwnd) {
        auto window = CWindowTable::Instance().Get(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer joins the queue of the window's thread, so WM_TIMER comes up in that thread's
        // loop whichever thread set it.
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    return queue->SetTimer(hwnd, id, ms, proc);
}

extern "C" BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<CMessageQueue> queue;
    if (hwnd) {
        auto window = CWindowTable::Instance().Get(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    // Fails when no timer has this window and id, such as after an earlier kill.
    if (!queue->KillTimer(hwnd, id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
