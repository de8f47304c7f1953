// Message queues in one process: order and delivery on one thread and between threads, sent
// messages, nested loops, WM_QUIT and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui_test_window.h"
#include "zep/testing/temp_device.h"
#include "zep/windows.h"
#include "zep/winuser.h"

namespace {

using zep::testing::CRecorder;
using zep::testing::MakeWindow;
using zep::testing::RunMessageLoop;

// Checks how messages travel through thread queues: posted ones in order, sent ones as calls into
// the window's thread, and quits and timers through the loop. A test makes windows of the
// recording class, sets a handler on the shared CRecorder, then posts or sends and runs a loop. A
// handler that returns true has answered the message, and its result goes back to the sender;
// false leaves the message unanswered. Handlers and threads capture the test's locals by
// reference, so threads are joined before those locals are read.
constexpr UINT kPing = WM_USER + 1;
// Starts a nested loop inside the handler of the modal test; kEndModal ends that loop.
constexpr UINT kModal = WM_USER + 2;
constexpr UINT kEndModal = WM_USER + 3;

// The fixture keeps no windows. Those a test makes go by DestroyWindow, by WM_CLOSE or with the
// thread that made them.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        zep::testing::RegisterRecordingClass();
        CRecorder::Instance().Clear();
    }
    void TearDown() override { CRecorder::Instance().Clear(); }

    // Every message the thread's queue holds now, in the order GetMessageW would give them.
    std::vector<MSG> Drain() {
        // Takes the messages without dispatching them, so the windows never see them.
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) out.push_back(msg);
        return out;
    }

    zep::testing::TempDevice device_;
};

TEST_F(Messages, PostedMessagesKeepTheirOrderAndFiltersPickFromTheMiddle) {
    HWND a = MakeWindow(u"A");
    HWND b = MakeWindow(u"B");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 10, 1, 0));
    ASSERT_TRUE(PostMessageW(b, WM_USER + 11, 2, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 12, 3, 0));
    ASSERT_TRUE(PostMessageW(a, WM_USER + 13, 4, 0));

    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 11u) << "a window filter takes that window's messages only";
    // The thread message was posted before the one with 13, so it is the first in the range. A
    // null window filter takes in messages that have no window.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 12, WM_USER + 13, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 12u) << "a range filter takes the first message in the range";
    EXPECT_EQ(msg.hwnd, nullptr);

    // Of the values 1 to 4 only 3 was removed, so 1, 2 and 4 remain in the order they were posted.
    auto rest = Drain();
    ASSERT_EQ(rest.size(), 3u) << "PM_NOREMOVE left the message in place";
    EXPECT_EQ(rest[0].wParam, 1u);
    EXPECT_EQ(rest[1].wParam, 2u);
    EXPECT_EQ(rest[2].wParam, 4u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Messages, SendOnTheOwnThreadIsACallAndFromAnotherThreadRunsOnTheWindowsThread) {
    HWND hwnd = MakeWindow(u"Target");
    // Starts as neither TRUE nor FALSE, so the first check fails if the handler never ran.
    std::atomic<BOOL> inSend {-1};
    CRecorder::Instance().handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        if (message != kPing) return false;
        inSend = InSendMessage();
        *result = static_cast<LRESULT>(wParam) * 10 + lParam;
        return true;
    };
    // The handler makes 4 * 10 + 2 = 42; the thread's call below makes 7 * 10 + 1 = 71.
    EXPECT_EQ(SendMessageW(hwnd, kPing, 4, 2), 42);
    EXPECT_FALSE(inSend.load()) << "a call on the own thread is no sent message";

    LRESULT fromThread = 0;
    std::thread sender([&] {
        fromThread = SendMessageW(hwnd, kPing, 7, 1);
        // Posted only after the send has returned, so the loop cannot end before the answer is
        // given.
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    // The window's thread serves the sent message inside GetMessageW; the loop ends with the
    // window (WM_CLOSE destroys it and WM_DESTROY posts the quit).
    CRecorder::Instance().handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        if (message == WM_DESTROY) PostQuitMessage(0);
        if (message != kPing) return false;
        inSend = InSendMessage();
        *result = static_cast<LRESULT>(wParam) * 10 + lParam;
        return true;
    };
    RunMessageLoop();
    // Joined before fromThread is read, as the other thread writes it without a lock.
    sender.join();
    EXPECT_EQ(fromThread, 71);
    EXPECT_TRUE(inSend.load());
    for (auto& m : CRecorder::Instance().Seen()) {
        if (m.message == kPing) {
            EXPECT_EQ(m.threadId, GetCurrentThreadId()) << "handled on the window's own thread";
        }
    }
}

TEST_F(Messages, TwoThreadsThatSendToEachOtherAtOnceBothGetTheirAnswers) {
    std::atomic<HWND> windows[2] {};
    // Counts in two stages: 2 means both windows exist, 4 means both sides have their answers.
    std::atomic<int> ready {0};
    LRESULT answers[2] {};
    CRecorder::Instance().handler = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != kPing) return false;
        *result = static_cast<LRESULT>(GetCurrentThreadId());
        return true;
    };
    DWORD threadIds[2] {};
    auto side = [&](int me) {
        threadIds[me] = GetCurrentThreadId();
        windows[me] = MakeWindow(me == 0 ? u"Left" : u"Right");
        // The window is stored before the count goes up, so the other side finds a handle there
        // once it sees 2.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        // Both block in SendMessageW at the same time; each must serve the other's message.
        answers[me] = SendMessageW(windows[1 - me].load(), kPing, 0, 0);
        ready.fetch_add(1);
        // Keep the window alive until the other side has its answer too.
        while (ready.load() < 4) {
            MSG msg;
            // PeekMessageW also serves messages sent from other threads, so a side that is done
            // still answers the one that is waiting.
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::this_thread::yield();
        }
        // A window can be destroyed only by the thread that made it, so each side destroys its
        // own.
        DestroyWindow(windows[me]);
    };
    std::thread left(side, 0), right(side, 1);
    left.join();
    right.join();
    // The handler answers with the ID of the thread it runs on, so each side must get the other's
    // ID.
    EXPECT_EQ(answers[0], static_cast<LRESULT>(threadIds[1]));
    EXPECT_EQ(answers[1], static_cast<LRESULT>(threadIds[0]));
}

TEST_F(Messages, AModalLoopServesSentAndPostedMessagesAndEndsWithoutEndingTheOuterLoop) {
    HWND hwnd = MakeWindow(u"Owner");
    std::vector<std::string> order;
    LRESULT sentAnswer = 0;
    std::thread helper;
    CRecorder::Instance().handler = [&](HWND h, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message == kModal) {
            order.push_back("modal-begin");
            // The send needs a thread of its own: from the window's thread it would be a plain
            // call and would not pass through the nested loop. kEndModal is posted after the
            // answer, which fixes the order checked below.
            helper = std::thread([&] {
                sentAnswer = SendMessageW(h, kPing, 0, 0);  // served inside the modal loop
                PostMessageW(h, kEndModal, 0, 0);
            });
            MSG msg;
            bool running = true;
            while (running && GetMessageW(&msg, nullptr, 0, 0) > 0) {
                // Only the flag changes here, so kEndModal itself is still dispatched before the
                // loop stops.
                if (msg.message == kEndModal) running = false;
                DispatchMessageW(&msg);
            }
            order.push_back("modal-end");
            // Posted after the nested loop has ended, so the outer loop gets the quit and returns
            // 5.
            PostQuitMessage(5);
            *result = 1;
            return true;
        }
        if (message == kPing) {
            order.push_back("sent");
            *result = 99;
            return true;
        }
        return false;
    };
    PostMessageW(hwnd, kModal, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 5);
    helper.join();
    EXPECT_EQ(sentAnswer, 99);
    EXPECT_EQ(order, (std::vector<std::string> {"modal-begin", "sent", "modal-end"}));
    DestroyWindow(hwnd);
}

TEST_F(Messages, QuitComesAfterThePostedMessagesAndCarriesItsCode) {
    HWND hwnd = MakeWindow(u"Q");
    PostMessageW(hwnd, kPing, 1, 0);
    PostQuitMessage(3);
    // Posted after the quit, yet it must come out ahead of it: the values arrive as 1, 2 and then
    // the quit with code 3.
    PostMessageW(hwnd, kPing, 2, 0);
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit is taken once";
    DestroyWindow(hwnd);
}

TEST_F(Messages, MessagesToAGoneWindowOrThreadFail) {
    HWND hwnd = MakeWindow(u"Gone");
    PostMessageW(hwnd, kPing, 0, 0);
    DestroyWindow(hwnd);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, kPing, kPing, PM_REMOVE)) << "its posted messages went with it";
    EXPECT_FALSE(PostMessageW(hwnd, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A return of 0 could also be a window's answer, so the error code is what tells the failure
    // apart.
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(Messages, ASenderIsReleasedWhenTheWindowsThreadEndsWithoutAnswering) {
    std::atomic<HWND> hwnd {nullptr};
    std::atomic<bool> release {false};
    std::thread owner([&] {
        hwnd = MakeWindow(u"Leaving");
        while (!release) std::this_thread::yield();  // never looks at its queue
    });
    while (!hwnd) std::this_thread::yield();
    // The main thread is blocked in SendMessageW, so another thread has to let the owner go. The
    // 50 ms give the send time to start while the window still exists.
    std::thread ender([&] {
        Sleep(50);
        release = true;
    });
    EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
    owner.join();
    ender.join();
    EXPECT_FALSE(IsWindow(hwnd)) << "the thread's windows went with it";
}

TEST_F(Messages, PostThreadMessageReachesAnotherThreadsLoop) {
    std::atomic<DWORD> id {0};
    std::atomic<WPARAM> got {0};
    std::thread worker([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        // Set only after the queue exists, because the test posts as soon as it sees an ID, and
        // posting to a thread without a queue fails.
        id = GetCurrentThreadId();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            if (msg.message == kPing) {
                got = msg.wParam;
                // PostQuitMessage acts on the calling thread, so this ends the worker's loop and
                // not the test's.
                PostQuitMessage(0);
            }
    });
    while (!id) std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageW(id, kPing, 77, 0));
    worker.join();
    EXPECT_EQ(got.load(), 77u);
}

TEST_F(Messages, TimersComeAsWmTimerOrCallTheirProcedureUntilKilled) {
    HWND hwnd = MakeWindow(u"Timed");
    // Static because the timer procedure is a plain function pointer, so its lambda cannot capture
    // a local. It is set to 0 below for repeated runs in one process.
    static std::atomic<int> procCalls {0};
    procCalls = 0;
    int windowTicks = 0;
    CRecorder::Instance().handler = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
        // The timer's ID is tested before the count goes up, so ticks of the thread timer are not
        // counted. The third tick kills the timer and ends the loop.
        if (message == WM_TIMER && wParam == 7 && ++windowTicks == 3) {
            EXPECT_TRUE(KillTimer(hwnd, 7));
            PostQuitMessage(0);
        }
        return false;
    };
    EXPECT_EQ(SetTimer(hwnd, 7, 5, nullptr), 7u);
    // With no window the ID passed in is not used. The system picks one and returns it, and
    // KillTimer needs that value later.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 5, [](HWND, UINT message, UINT_PTR, DWORD) {
        if (message == WM_TIMER) ++procCalls;
    });
    EXPECT_NE(threadTimer, 0u);
    RunMessageLoop();
    EXPECT_EQ(windowTicks, 3);
    EXPECT_FALSE(KillTimer(hwnd, 7)) << "killed already";
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    int procSeen = procCalls;
    EXPECT_GE(procSeen, 1) << "the timer procedure ran in DispatchMessageW";
    // Once killed, no WM_TIMER is left behind.
    MSG msg;
    // Four times the 5 ms interval, long enough for a timer still running to have left a WM_TIMER.
    Sleep(20);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    DestroyWindow(hwnd);
}

}  // namespace
