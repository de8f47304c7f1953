// The exchange of a question on Callback_SM and its answer on CALLBACK_RESULT. The answer carries
// no key, so one named mutex serialises every asker of the device, and the lock's bookkeeping in
// the tail of CALLBACK_RESULT's slot (which lives and dies with the answers it counts) tells each
// new owner how many answers are still due to earlier askers that gave up or died:
// - an asker that gives up first takes its question back if it is still in the slot; if the
//   callback thread took it already, one answer is due (askerOwed + 1);
// - a new owner that finds askerPhase set took the lock from an asker that died with its question
//   out, and settles for it the same way;
// - before it asks, an owner takes and drops the answers due, so a late answer never reaches the
//   wrong asker. The callback thread answers every question it took, in order.
#include "channel_table.h"

namespace zep::channel {

namespace {

constexpr char16_t kAskerLockName[] = u"SDK_CallbackAsker";

struct Exchange {
    ChannelEntry& question;
    ChannelEntry& answer;
    DWORD pollMs;
    DWORD pauseMs;
    bool (*keepWaiting)(void*);
    void* context;

    bool KeepWaiting() const { return !keepWaiting || keepWaiting(context); }

    // The lock's owner gives up on the question it put: take it back when nobody took it yet,
    // otherwise its answer is due to nobody.
    void GiveUpQuestion() {
        if (WaitForSingleObject(question.messageEvent, 0) == WAIT_OBJECT_0)
            SetEvent(question.freeEvent);
        else
            TailWord(answer, &SlotTail::askerOwed).fetch_add(1);
        TailWord(answer, &SlotTail::askerPhase).store(0);
    }

    // Takes one answer in polls until it comes or the asker gives up.
    bool TakeAnswer(DWORD* value) {
        for (;;) {
            if (GetShared(CALLBACK_RESULT, value, sizeof *value, pollMs) == 0) return true;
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
        if (TailWord(answer, &SlotTail::askerPhase).load() != 0) GiveUpQuestion();  // its owner died
        while (TailWord(answer, &SlotTail::askerOwed).load() > 0) {
            DWORD late;
            if (!TakeAnswer(&late)) return WAIT_TIMEOUT;
            TailWord(answer, &SlotTail::askerOwed).fetch_sub(1);
        }
        TailWord(answer, &SlotTail::askerPhase).store(1);
        if (AddShared(Callback_SM, data, length, putTimeout) != 0) {
            TailWord(answer, &SlotTail::askerPhase).store(0);
            return WAIT_TIMEOUT;
        }
        if (!TakeAnswer(result)) {
            GiveUpQuestion();
            return WAIT_TIMEOUT;
        }
        TailWord(answer, &SlotTail::askerPhase).store(0);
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
    zep::UniqueHandle lock(CreateMutexW(nullptr, FALSE, kAskerLockName));
    if (!lock) return ERROR_INVALID_HANDLE;
    Exchange exchange{*questions, *answers, pollMs, pauseMs, keepWaiting, context};
    if (!exchange.TakeLock(lock.get())) return WAIT_TIMEOUT;
    DWORD result = exchange.Ask(question, length, putTimeout, answer);
    ReleaseMutex(lock.get());
    return result;
}
