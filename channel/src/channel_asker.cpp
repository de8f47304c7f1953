// The exchange of a question on Callback_SM and its answer on CALLBACK_RESULT. The answer carries
// no key, so one named mutex serialises every asker of the device, and the lock's bookkeeping in
// CALLBACK_RESULT's mapping (which lives and dies with the answers it counts) tells each new owner
// how many answers are still due to earlier askers that gave up or died:
// - the question is marked out once it is in the slot, before the callback thread can see it, and
//   the mark is cleared while the answer's slot is still held, before it is freed; so a dying
//   asker leaves the mark set exactly while its question is in the slot or with the callback
//   thread (a death between an event and the next word of bookkeeping also loses that channel's
//   slot, which no bookkeeping could mend);
// - an asker that gives up first takes its question back if it is still in the slot; if the
//   callback thread took it already, one answer is due (out and owed change in one step);
// - a new owner that finds the mark set took the lock from an asker that died with its question
//   out, and settles for it the same way;
// - before it asks, an owner takes and drops the answers due, so a late answer never reaches the
//   wrong asker. The callback thread answers every question it took, in order.
#include <cstring>

#include "channel_table.h"

namespace zep::channel {

namespace {

constexpr DWORD kOwedMask = ~CHANNEL_QUESTION_OUT;

struct Exchange {
    ChannelEntry& question;
    ChannelEntry& answer;
    DWORD pollMs;
    DWORD pauseMs;
    bool (*keepWaiting)(void*);
    void* context;

    bool KeepWaiting() const { return !keepWaiting || keepWaiting(context); }
    std::atomic_ref<DWORD> State() { return TailWord(answer, &SlotTail::askerState); }

    // The lock's owner gives up on the question it has out: take it back when nobody took it yet,
    // otherwise its answer is due to nobody.
    void GiveUpQuestion() {
        if (WaitForSingleObject(question.messageEvent, 0) == WAIT_OBJECT_0) {
            State().fetch_and(kOwedMask);
            SetEvent(question.freeEvent);
            return;
        }
        DWORD state = State().load();
        while (!State().compare_exchange_weak(state, (state & kOwedMask) + 1)) {
        }
    }

    // AddShared of the question, marked out between the copy and the signal to its reader.
    DWORD PutQuestion(const void* data, DWORD length, DWORD timeout) {
        if (WaitForSingleObject(question.freeEvent, timeout) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
        std::memcpy(question.view, data, ClampLength(length, "?????AddShared"));
        State().fetch_or(CHANNEL_QUESTION_OUT);
        SetEvent(question.messageEvent);
        return 0;
    }

    // Takes one answer in polls until it comes or the asker gives up, as GetShared takes it;
    // `settle` books it while the slot is still held, before the slot is freed.
    template <class Settle>
    bool TakeAnswer(DWORD* value, Settle settle) {
        for (;;) {
            if (WaitForSingleObject(answer.messageEvent, pollMs) == WAIT_OBJECT_0) {
                settle();
                std::memcpy(value, answer.view, sizeof *value);
                SetEvent(answer.freeEvent);
                return true;
            }
            if (!KeepWaiting()) return false;
            Sleep(pauseMs);
        }
    }

    bool TakeLock(HANDLE lock) {
        for (;;) {
            DWORD wait = WaitForSingleObject(lock, pollMs);
            if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return true;
            if (wait != WAIT_TIMEOUT || !KeepWaiting()) return false;
        }
    }

    DWORD Ask(const void* data, DWORD length, DWORD putTimeout, DWORD* result) {
        if (State().load() & CHANNEL_QUESTION_OUT) GiveUpQuestion();  // its owner died
        while ((State().load() & kOwedMask) > 0) {
            DWORD late;
            if (!TakeAnswer(&late, [&] { State().fetch_sub(1); })) return WAIT_TIMEOUT;
        }
        if (PutQuestion(data, length, putTimeout) != 0) return WAIT_TIMEOUT;
        if (!TakeAnswer(result, [&] { State().fetch_and(kOwedMask); })) {
            GiveUpQuestion();
            return WAIT_TIMEOUT;
        }
        return 0;
    }
};

}  // namespace

}  // namespace zep::channel

DWORD AskCallback(const void* question, DWORD length, DWORD putTimeout, DWORD pollMs, DWORD pauseMs,
                  bool (*keepWaiting)(void* context), void* context, DWORD* answer) {
    using namespace zep::channel;
    ChannelEntry* questions = Entry(Callback_SM);
    ChannelEntry* answers = Entry(CALLBACK_RESULT);
    if (!questions || !answers) return ERROR_INVALID_HANDLE;
    zep::UniqueHandle opened;
    HANDLE lock = questions->askerLock;
    if (!lock) {
        opened.reset(CreateMutexW(nullptr, FALSE, CHANNEL_ASKER_LOCK_NAME));
        lock = opened.get();
    }
    if (!lock) return ERROR_INVALID_HANDLE;
    Exchange exchange{*questions, *answers, pollMs, pauseMs, keepWaiting, context};
    if (!exchange.TakeLock(lock)) return WAIT_TIMEOUT;
    DWORD result = exchange.Ask(question, length, putTimeout, answer);
    ReleaseMutex(lock);
    return result;
}
