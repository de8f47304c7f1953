// The channel between this process and zepchannelhelper processes, and between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "zep/testing/sync_child_process.h"
#include "channel/channel.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::testing::ChildProcess;

// The channel table belongs to the whole process and the kernel objects outlive a test body, so
// each test creates the channels it needs and TearDown closes them all. Helper processes play the
// other party through the same channel ids.
class Channel : public ::testing::Test {
protected:
    void TearDown() override {
        // Going over every id is fine: Release skips null handles, so closing an entry that was
        // not created does nothing.
        for (int id = 0; id < CHANNEL_COUNT; ++id) CloseShared(id);
    }
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {device_.Root()};
        all.insert(all.end(), args.begin(), args.end());
        auto child = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/zepchannelhelper", all);
        // EXPECT rather than ASSERT, because an ASSERT macro can only return from a void function;
        // the child is handed back even when it did not start.
        EXPECT_TRUE(child->Started());
        return child;
    }
    // The word lands in the slot's first four bytes, where keyed records keep their key.
    static DWORD PutWord(int id, DWORD word, DWORD timeout) { return AddShared(id, &word, sizeof word, timeout); }
    // Copies four bytes but consumes the whole message: the slot is free afterwards, whatever else
    // the record held.
    static DWORD TakeWord(int id, DWORD* word, DWORD timeout) { return GetShared(id, word, sizeof *word, timeout); }

    zep::testing::TempDevice device_;
};

// A new channel has its free-slot event set and its message event unset, so the first take times
// out and the first put succeeds, both without waiting.
TEST_F(Channel, FirstCreateLeavesTheSlotFreeAndAnotherPartySeesTheCurrentState) {
    ASSERT_NE(CreateShared(Misc_SM, 0), nullptr);
    DWORD word = 0;
    EXPECT_EQ(TakeWord(Misc_SM, &word, 0), WAIT_TIMEOUT) << "no message waits";
    EXPECT_EQ(PutWord(Misc_SM, 0x1234, 0), 0u) << "the slot is free";
    // Put copies only after it got the free-slot event, so these refused writers leave 0x1234 in
    // the slot. The limits cover an immediate poll and a timed wait.
    for (DWORD limit : {0u, 5u}) EXPECT_EQ(PutWord(Misc_SM, 0x9999, limit), WAIT_TIMEOUT) << limit;

    auto taker = Start({"take", "8", "0"});
    // 0x1234 is 4660 in decimal.
    EXPECT_EQ(taker->ReadLine(), "4660") << "the unread message, not the timed-out ones";
    EXPECT_EQ(taker->Wait(), 0);
    EXPECT_EQ(Start({"take", "8", "0"})->Wait(), 1) << "taken once";
    EXPECT_EQ(Start({"put", "8", "77", "0"})->Wait(), 0) << "the taker freed the slot";
    // The helper has exited after its put, so the message event is set already and the infinite
    // wait returns at once.
    EXPECT_EQ(TakeWord(Misc_SM, &word, INFINITE), 0u);
    EXPECT_EQ(word, 77u);
}

TEST_F(Channel, KeyedReadsLeaveForeignRecordsForTheirOwnReaders) {
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    ASSERT_EQ(SendZEPMessage(Result_SM, 5, 3, 1, 2, 0), 0u);
    ZEPMessage message{};
    // The reader of key 7 meets key 5, sets the message event again for the record's own reader
    // and retries until 20 ms have passed.
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 7, &message, 20), WAIT_TIMEOUT);
    // ReceiveZEPMessage fills the caller's buffer before it looks at the key, so after a timeout
    // the buffer can hold somebody else's record.
    EXPECT_EQ(message.key, 5u) << "copied before the compare";
    auto owner = Start({"receive", "7", "5", "5000"});
    EXPECT_EQ(owner->ReadLine(), "5 3 1 2") << "all four values unchanged";
    EXPECT_EQ(owner->Wait(), 0);

    // A limit of 0 retries while another key's record sits in the slot, and stops once it is taken.
    ASSERT_EQ(SendZEPMessage(Result_SM, 6, 0, 9, 0, 0), 0u);
    // The owner of key 6 has to be running before the next read: with a limit of 0 that read loops
    // as long as a foreign record keeps the message event set.
    auto late = Start({"receive", "7", "6", "5000"});
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 8, &message, 0), WAIT_TIMEOUT);
    EXPECT_EQ(late->ReadLine(), "6 0 9 0");
    EXPECT_EQ(late->Wait(), 0);
    EXPECT_EQ(SendZEPMessage(Result_SM, 8, 0, 4, 5, 0), 0u);
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 8, &message, 0), 0u);
    EXPECT_EQ(message.error, 5u);
}

TEST_F(Channel, CommandsAndResultsShareTheSlotsThirdValue) {
    ASSERT_NE(CreateShared(MonitorControls_SM, 0), nullptr);
    DWORD key = 1, code = 16, wParam = 77, gotCode = 0, gotParam = 0;
    ASSERT_EQ(AddCommand(MonitorControls_SM, &key, &code, &wParam, 0), 0u);
    // Key 0 does not match the command's key 1, so the command goes back and the next read, with
    // key 1, still finds it.
    EXPECT_EQ(GetCommand(MonitorControls_SM, 0, &gotCode, &gotParam, 10), WAIT_TIMEOUT) << "a reply reader waits";
    EXPECT_EQ(GetCommand(MonitorControls_SM, 1, &gotCode, &gotParam, 0), 0u);
    EXPECT_EQ(gotCode, 16u);
    EXPECT_EQ(gotParam, 77u);

    key = 0, code = 3;
    // AddResult writes only key and code, the first 8 bytes, so bytes 8 to 11 still hold the 77 of
    // the command before.
    ASSERT_EQ(AddResult(MonitorControls_SM, &key, &code, 0), 0u);
    EXPECT_EQ(GetCommand(MonitorControls_SM, 0, &gotCode, &gotParam, 0), 0u);
    EXPECT_EQ(gotCode, 3u);
    EXPECT_EQ(gotParam, 77u) << "AddResult leaves the third value as the last message left it";

    ASSERT_EQ(AddCommand(MonitorControls_SM, &key, &code, nullptr, 0), 0u);
    // GetResult can read a command too: key and code sit at the same offsets in both records, and
    // the third value is ignored.
    EXPECT_EQ(GetResult(MonitorControls_SM, 0, &gotCode, 0), 0u);
    ASSERT_EQ(AddResult(MonitorControls_SM, &key, &code, 0), 0u);
    EXPECT_EQ(GetCommand(MonitorControls_SM, 0, &gotCode, nullptr, 0), 0u);
    ASSERT_EQ(AddCommand(MonitorControls_SM, &key, &code, nullptr, 0), 0u);
    // gotParam still holds 77 from the earlier read, so a 0 now must have been copied from the
    // slot.
    EXPECT_EQ(GetCommand(MonitorControls_SM, 0, &gotCode, &gotParam, 0), 0u);
    EXPECT_EQ(gotParam, 0u) << "no wParam writes 0";
}

TEST_F(Channel, WaitingPutReturnsWhenTakenAndNeverLetsAnUnreadMessageBeOverwritten) {
    ASSERT_NE(CreateShared(FileMonitor_SM, 0), nullptr);
    auto reader = Start({"take", "4", "5000"});
    // The literal is the little-endian word 5. The call returns only after the helper's take has
    // set the free-slot event.
    EXPECT_EQ(AddSharedWait(FileMonitor_SM, "\x05\0\0\0", 4, 5000), 0u);
    EXPECT_EQ(reader->ReadLine(), "5");
    // The waiting put used up the auto-reset free-slot event when it noticed the take; this put
    // succeeds because AwaitTaken set the event again.
    EXPECT_EQ(PutWord(FileMonitor_SM, 6, 0), 0u) << "the next writer is admitted";
    DWORD word = 0;
    ASSERT_EQ(TakeWord(FileMonitor_SM, &word, 0), 0u);

    DWORD key = 4, code = 2;
    // The put itself succeeds and only the second wait times out, so WAIT_TIMEOUT here does not
    // mean that the record was not written.
    EXPECT_EQ(AddResultWait(FileMonitor_SM, &key, &code, 10), WAIT_TIMEOUT) << "nobody took it";
    EXPECT_EQ(PutWord(FileMonitor_SM, 99, 0), WAIT_TIMEOUT) << "the unread message is kept";
    auto late = Start({"take", "4", "0"});
    // A plain take reads the first word of the record, which is its key, 4.
    EXPECT_EQ(late->ReadLine(), "4");
    EXPECT_EQ(late->Wait(), 0);
    EXPECT_EQ(PutWord(FileMonitor_SM, 7, 0), 0u) << "the reader's take admits the next writer";
    ASSERT_EQ(TakeWord(FileMonitor_SM, &word, 0), 0u);

    // With a limit of 0 the put finds the slot free, then polls once for the take and gives up.
    // The take below proves that the message was left in the slot.
    EXPECT_EQ(SendZEPMessageWait(FileMonitor_SM, 1, 0, 0, 0, 0), WAIT_TIMEOUT);
    ASSERT_EQ(TakeWord(FileMonitor_SM, &word, 0), 0u);
    EXPECT_EQ(AddCommandWait(FileMonitor_SM, &key, &code, nullptr, 0), WAIT_TIMEOUT);
}

TEST_F(Channel, OversizedMessagesAreCutToTheSlot) {
    ASSERT_NE(CreateShared(ScanInput_SM, 0), nullptr);
    // Both buffers are longer than the slot, so the put and the take are each cut; the zeros in
    // out would reveal a copy that ran past the cut.
    std::vector<BYTE> big(9000, 0xAB), out(9000, 0);
    EXPECT_EQ(AddShared(ScanInput_SM, big.data(), static_cast<DWORD>(big.size()), 0), 0u);
    EXPECT_EQ(GetShared(ScanInput_SM, out.data(), static_cast<DWORD>(out.size()), 0), 0u);
    EXPECT_EQ(out[CHANNEL_SLOT_BYTES - 1], 0xAB);
    EXPECT_EQ(out[CHANNEL_SLOT_BYTES], 0) << "nothing beyond the slot";
}

TEST_F(Channel, ObjectsLiveWhileAnyProcessHoldsThemAndComeBackFresh) {
    ASSERT_NE(CreateShared(Firewall_SM, 0), nullptr);
    ASSERT_EQ(PutWord(Firewall_SM, 31, 0), 0u);
    auto holder = Start({"hold", "5"});
    // The helper must hold its handles before this process closes its own, or the last handle
    // would go and the unread message with it.
    ASSERT_EQ(holder->ReadLine(), "ready");
    EXPECT_EQ(CloseShared(Firewall_SM), 0u);
    ASSERT_NE(CreateShared(Firewall_SM, 0), nullptr);
    // Creating a named event that exists opens it and ignores the initial state, so the free-slot
    // event stays unset.
    EXPECT_EQ(PutWord(Firewall_SM, 32, 0), WAIT_TIMEOUT) << "still busy: the holder kept it";
    CloseShared(Firewall_SM);
    holder->Kill();
    // Waiting for the process to end makes sure that its handles are closed before the names are
    // created again.
    holder->Wait();
    ASSERT_NE(CreateShared(Firewall_SM, 0), nullptr);
    DWORD word = 1;
    EXPECT_EQ(TakeWord(Firewall_SM, &word, 0), WAIT_TIMEOUT) << "created afresh: no message";
    EXPECT_EQ(PutWord(Firewall_SM, 33, 0), 0u) << "created afresh: free";
    EXPECT_EQ(TakeWord(Firewall_SM, &word, 0), 0u);
    EXPECT_EQ(word, 33u);
}

TEST_F(Channel, BadIdsAndUncreatedChannelsFail) {
    EXPECT_EQ(CreateShared(CHANNEL_COUNT, 0), nullptr);
    EXPECT_EQ(CreateShared(-1, 0), nullptr);
    DWORD word = 0;
    // Entry refuses an id in range that was not created just as it refuses one out of range, so
    // the caller sees one error for both.
    EXPECT_EQ(PutWord(6, 1, 0), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(TakeWord(CHANNEL_COUNT, &word, 0), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetResult(10, 1, &word, 0), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CloseShared(12), 0u);
}

TEST_F(Channel, AbandonedKeyedRecordIsRemovedInsteadOfBlockingTheChannel) {
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    // Key 0 marks an empty entry in the list of abandoned keys, so it cannot be abandoned itself.
    EXPECT_EQ(AbandonKeyed(Result_SM, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(AbandonKeyed(Result_SM, 41), 0u);  // its requester stopped waiting
    ASSERT_EQ(SendZEPMessage(Result_SM, 41, 0, 0, 0, 0), 0u);
    ZEPMessage message{};
    // The reader of 42 meets 41, finds it in the list, clears that entry and frees the slot. It
    // then waits for its own record until the limit runs out.
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 42, &message, 20), WAIT_TIMEOUT);
    EXPECT_EQ(SendZEPMessage(Result_SM, 42, 0, 1, 0, 0), 0u) << "the stale record was removed";
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 42, &message, 0), 0u);

    // Given up while its record is already in the slot: removed at once.
    ASSERT_EQ(SendZEPMessage(Result_SM, 43, 0, 0, 0, 0), 0u);
    // AbandonKeyed ends with DropAbandoned, which removes a record that arrived before its key was
    // given up.
    ASSERT_EQ(AbandonKeyed(Result_SM, 43), 0u);
    EXPECT_EQ(SendZEPMessage(Result_SM, 44, 0, 0, 0, 0), 0u);
    // A key abandoned once is dropped once: a later record of a reused key is delivered.
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 44, &message, 0), 0u);
    // The list has 13 entries, all empty by now: keys 100 to 112 fill them, and 113 to 129
    // overwrite entries in turn through the cursor, beginning with the entry of 100.
    for (DWORD key = 100; key < 130; ++key) EXPECT_EQ(AbandonKeyed(Result_SM, key), 0u) << "never full";
}

TEST_F(Channel, WriterDropsAnAbandonedRecordThatNoReaderMeets) {
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    EXPECT_EQ(DropAbandoned(Result_SM), WAIT_TIMEOUT) << "an empty slot";
    ASSERT_EQ(SendZEPMessage(Result_SM, 51, 0, 0, 0, 0), 0u);
    // DropAbandoned has to take the message event to look at the key; 51 is not in the list, so it
    // sets the event again.
    EXPECT_EQ(DropAbandoned(Result_SM), WAIT_TIMEOUT) << "its reader still waits for it";
    ASSERT_EQ(AbandonKeyed(Result_SM, 52), 0u);
    ZEPMessage message{};
    ASSERT_EQ(ReceiveZEPMessage(Result_SM, 51, &message, 0), 0u) << "the record was left for its reader";
    ASSERT_EQ(SendZEPMessage(Result_SM, 52, 0, 0, 0, 0), 0u);  // nobody reads it any more
    // The dead record of 52 keeps the slot busy, and with no keyed reader to meet it only
    // DropAbandoned can free it.
    EXPECT_EQ(SendZEPMessage(Result_SM, 53, 0, 0, 0, 10), WAIT_TIMEOUT);
    EXPECT_EQ(DropAbandoned(Result_SM), 0u);
    EXPECT_EQ(SendZEPMessage(Result_SM, 53, 0, 1, 0, 0), 0u);
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 53, &message, 0), 0u);
    EXPECT_EQ(DropAbandoned(Result_SM + 100), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The bookkeeping lies directly behind the message area, so a full-size copy ends right at its
// first word. Key 41, stored there first, serves as the probe.
TEST_F(Channel, FullSizeMessagesLeaveTheChannelsBookkeepingAlone) {
    ASSERT_NE(CreateShared(Result_SM, 0), nullptr);
    ASSERT_EQ(AbandonKeyed(Result_SM, 41), 0u);
    // Filled with 0xEE so that the zeros expected below must come from the slot.
    std::vector<BYTE> out(CHANNEL_SLOT_BYTES, 0xEE);
    ASSERT_EQ(PutWord(Result_SM, 7, 0), 0u);
    ASSERT_EQ(GetShared(Result_SM, out.data(), CHANNEL_SLOT_BYTES, 0), 0u);
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 4, out.end()), std::vector<BYTE>(CHANNEL_SLOT_BYTES - 4, 0))
        << "a take hands out the message area only";

    // Either fill would wipe out the stored key 41 if it ran into the bookkeeping.
    for (BYTE fill : {0x00, 0xFF}) {
        std::vector<BYTE> full(CHANNEL_SLOT_BYTES, fill);
        ASSERT_EQ(AddShared(Result_SM, full.data(), CHANNEL_SLOT_BYTES, 0), 0u);
        ASSERT_EQ(GetShared(Result_SM, out.data(), CHANNEL_SLOT_BYTES, 0), 0u);
        EXPECT_EQ(out, full) << int(fill);
    }
    ASSERT_EQ(SendZEPMessage(Result_SM, 41, 0, 0, 0, 0), 0u);
    ZEPMessage message{};
    // The reader of 42 removes record 41 only if the key is still in the list; otherwise the put
    // below would find the slot busy.
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 42, &message, 20), WAIT_TIMEOUT);
    EXPECT_EQ(SendZEPMessage(Result_SM, 42, 0, 1, 0, 0), 0u) << "the abandoned key survived the full messages";
    EXPECT_EQ(ReceiveZEPMessage(Result_SM, 42, &message, 20), 0u);
}

// The callback thread of the tests: answers each question q with q + 1000.
struct CallbackThread {
    // Set by the destructor on the test's thread and read by the loop on the callback thread.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    zep::UniqueHandle thread;

    static DWORD Run(LPVOID param) {
        auto* self = static_cast<CallbackThread*>(param);
        while (!self->stop) {
            DWORD question = 0;
            // The 20 ms limit brings the loop back to check stop. A question once taken is
            // answered before that check, as the count of answers due relies on.
            if (GetShared(Callback_SM, &question, sizeof question, 20) != 0) continue;
            DWORD answer = question + 1000;
            AddShared(CALLBACK_RESULT, &answer, sizeof answer, INFINITE);
            ++self->answered;
        }
        return 0;
    }
    void Start() { thread.reset(CreateThread(nullptr, 0, &Run, this, 0, nullptr)); }
    // Ends the thread before the object goes, and, as a local of the test body, before TearDown
    // unmaps the channels that the thread uses.
    ~CallbackThread() {
        stop = true;
        if (thread) WaitForSingleObject(thread.get(), INFINITE);
    }
};

// Asked only after an empty poll, so the asker still waits one poll, 20 ms in these tests, before
// it gives up.
bool GiveUpAtOnce(void*) { return false; }

class Asking : public Channel {
protected:
    void SetUp() override {
        ASSERT_NE(CreateShared(Callback_SM, 0), nullptr);
        ASSERT_NE(CreateShared(CALLBACK_RESULT, 0), nullptr);
    }
    // Polls for 20 ms with no pause between. Without keepWaiting the ask waits for its answer
    // without limit, so something must be answering.
    DWORD Ask(DWORD question, DWORD* answer, bool (*keepWaiting)(void*) = nullptr) {
        return AskCallback(&question, sizeof question, 5000, 20, 0, keepWaiting, nullptr, answer);
    }
};

TEST_F(Asking, QuestionGetsItsAnswer) {
    CallbackThread callback;
    callback.Start();
    DWORD answer = 0;
    for (DWORD q = 1; q <= 3; ++q) {
        EXPECT_EQ(Ask(q, &answer), 0u);
        EXPECT_EQ(answer, q + 1000);
    }
}

TEST_F(Asking, AskerThatGivesUpBeforeItsQuestionIsTakenTakesItBack) {
    DWORD answer = 0;
    // Nobody reads Callback_SM yet: after one empty poll GiveUpQuestion gets the message event
    // itself, clears the mark and frees the slot.
    EXPECT_EQ(Ask(1, &answer, &GiveUpAtOnce), WAIT_TIMEOUT);
    DWORD question = 0;
    EXPECT_EQ(GetShared(Callback_SM, &question, sizeof question, 0), WAIT_TIMEOUT) << "withdrawn";
    CallbackThread callback;
    callback.Start();
    // Nothing may be counted as due here, since Ask would wait for that answer before it put
    // question 2.
    EXPECT_EQ(Ask(2, &answer), 0u);
    EXPECT_EQ(answer, 1002u);
}

// The callback side of a slow exchange: takes the question, and answers only after its asker
// gave up.
struct SlowCallback {
    // Both events are manual-reset, so a signal stays set whether the other side is waiting
    // already or looks later.
    zep::UniqueHandle taken{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    zep::UniqueHandle gaveUp{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    static DWORD Run(LPVOID param) {
        auto* self = static_cast<SlowCallback*>(param);
        DWORD question = 0;
        GetShared(Callback_SM, &question, sizeof question, INFINITE);
        // Signalled after the take, so an asker that sees it can no longer withdraw its question.
        SetEvent(self->taken.get());
        WaitForSingleObject(self->gaveUp.get(), INFINITE);
        DWORD answer = question + 1000;
        AddShared(CALLBACK_RESULT, &answer, sizeof answer, INFINITE);
        return 0;
    }
    // The asker waits until its question was taken, then gives up.
    static bool UntilTaken(void* param) {
        return WaitForSingleObject(static_cast<SlowCallback*>(param)->taken.get(), 0) != WAIT_OBJECT_0;
    }
};

TEST_F(Asking, LateAnswerToAnAskerThatGaveUpIsNotTakenByTheNext) {
    SlowCallback slow;
    zep::UniqueHandle thread(CreateThread(nullptr, 0, &SlowCallback::Run, &slow, 0, nullptr));
    DWORD question = 1, answer = 0;
    // The question is out of the slot when the asker gives up, so GiveUpQuestion clears the mark
    // and raises the count of answers due from 0 to 1.
    EXPECT_EQ(AskCallback(&question, sizeof question, 5000, 20, 0, &SlowCallback::UntilTaken, &slow, &answer),
              WAIT_TIMEOUT);
    SetEvent(slow.gaveUp.get());
    WaitForSingleObject(thread.get(), INFINITE);  // the late 1001 is in CALLBACK_RESULT now
    CallbackThread callback;
    callback.Start();
    // This ask finds one answer due, takes and drops 1001, lowers the count to 0 and only then
    // puts question 2.
    EXPECT_EQ(Ask(2, &answer), 0u);
    EXPECT_EQ(answer, 1002u) << "the late 1001 was dropped";
    EXPECT_EQ(Ask(3, &answer), 0u);
    EXPECT_EQ(answer, 1003u);
}

TEST_F(Asking, AskerKilledMidExchangeLeavesNoAnswerForTheNext) {
    auto first = Start({"ask", "1"});
    ASSERT_EQ(first->ReadLine(), "asking");
    DWORD question = 0;
    // The test itself plays the callback thread. Taking the question leaves the first asker with
    // its mark set and the slot empty.
    ASSERT_EQ(GetShared(Callback_SM, &question, sizeof question, 5000), 0u);
    EXPECT_EQ(question, 1u);
    auto second = Start({"ask", "2"});  // waits for the lock that the first holds
    ASSERT_EQ(second->ReadLine(), "asking");
    first->Kill();
    first->Wait();
    DWORD late = 1001;
    // The second asker gets the abandoned lock, finds the mark set and no question to take back,
    // and so counts one answer due, which is this 1001.
    ASSERT_EQ(AddShared(CALLBACK_RESULT, &late, sizeof late, INFINITE), 0u);
    // Question 2 can arrive only after the second asker has dropped 1001.
    ASSERT_EQ(GetShared(Callback_SM, &question, sizeof question, 5000), 0u);
    EXPECT_EQ(question, 2u);
    DWORD answer = 1002;
    ASSERT_EQ(AddShared(CALLBACK_RESULT, &answer, sizeof answer, INFINITE), 0u);
    EXPECT_EQ(second->ReadLine(), "answer 1002");
    EXPECT_EQ(second->Wait(), 0);

    // Killed before anybody took its question: the next asker takes it back and asks its own.
    auto third = Start({"ask", "3"});
    ASSERT_EQ(third->ReadLine(), "asking");
    Sleep(100);  // most likely it has put its question by now; either way the next must get its own
    third->Kill();
    third->Wait();
    // Started only after the third asker is dead, so that it cannot answer question 3.
    CallbackThread callback;
    callback.Start();
    DWORD got = 0;
    EXPECT_EQ(Ask(4, &got), 0u);
    EXPECT_EQ(got, 1004u);
}

// Gives up after a bounded number of empty polls, so that an answer that never comes ends the ask.
bool FewPolls(void* polls) { return ++*static_cast<int*>(polls) < 250; }

TEST_F(Asking, AskerKilledWhileWaitingToPutItsQuestionOwesNoAnswer) {
    DWORD busy = 9;
    ASSERT_EQ(AddShared(Callback_SM, &busy, sizeof busy, 0), 0u);  // the asker waits for the slot
    auto first = Start({"ask", "1"});
    ASSERT_EQ(first->ReadLine(), "asking");
    zep::UniqueHandle lock(CreateMutexW(nullptr, FALSE, u"SDK_CallbackAsker"));
    ASSERT_TRUE(lock);
    // Getting the mutex means that the asker does not hold it yet, so it is released again to let
    // the asker in. The loop ends at the first refusal.
    while (WaitForSingleObject(lock.get(), 0) == WAIT_OBJECT_0) {  // until the asker holds it
        ReleaseMutex(lock.get());
        Sleep(1);
    }
    Sleep(100);  // most likely waiting for the slot by now; either way nothing may be owed after
    first->Kill();
    first->Wait();
    DWORD question = 0;
    // Takes out the filler word, which also frees the slot for the questions below.
    ASSERT_EQ(GetShared(Callback_SM, &question, sizeof question, 0), 0u);
    EXPECT_EQ(question, busy) << "the killed asker's question never went in";

    CallbackThread callback;
    callback.Start();
    for (DWORD q = 4; q <= 6; ++q) {
        int polls = 0;
        DWORD answer = 0;
        // If an answer were wrongly counted as due, the ask would wait for one that does not come;
        // FewPolls ends it at the 250th empty poll, after about 5 seconds of 20 ms polls.
        EXPECT_EQ(AskCallback(&q, sizeof q, 5000, 20, 0, &FewPolls, &polls, &answer), 0u) << q;
        EXPECT_EQ(answer, q + 1000);
    }
}

}  // namespace
