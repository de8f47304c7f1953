// Internal: the waitable kernel objects (events, mutexes, threads) and the futex words they wait on.
// A single wait sleeps on the object's own change word; a wait on several objects sleeps on the
// generation word that all of them bump (one per device for named objects, one per process for
// unnamed ones and threads). A wait on objects of different generations, or on a mutex whose
// owner may die without a wake-up, sleeps in short slices and looks again.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

#include "zep/handle.h"

namespace zep {

// Futex calls on words that may live in memory shared between processes.
// FutexWaitUntil sleeps while *word == expected, until woken or the absolute CLOCK_MONOTONIC
// deadline passes (nullptr: no deadline).
void FutexWaitUntil(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline);
void FutexWakeAll(std::atomic<std::uint32_t>* word);

// A change counter and the number of threads that sleep on it (wakes are skipped when none do).
struct ChangeWord {
    std::atomic<std::uint32_t> value;
    std::atomic<std::uint32_t> sleepers;

    void Bump() {
        value.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) != 0) FutexWakeAll(&value);
    }
};
static_assert(sizeof(ChangeWord) == 8);

// The state of one event or mutex, in the object's shared segment or, unnamed, in the process.
struct SyncWords {
    ChangeWord change;
    std::atomic<std::uint32_t> signaled;   // event
    std::uint32_t manualReset;             // event
    std::atomic<std::uint64_t> owner;      // mutex: pid << 32 | tid of the owning thread, 0 free
    std::atomic<std::uint32_t> recursion;  // mutex
    std::uint32_t reserved;
};
static_assert(sizeof(SyncWords) == 32);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The generation word of unnamed objects and threads of this process.
ChangeWord* ProcessGeneration();

class CWaitable : public CKernelObject {
public:
    // Takes the object if it is signalled: an auto-reset event resets, a mutex becomes the calling
    // thread's (*abandoned when its previous owner died holding it). False when not signalled.
    virtual bool TryTake(bool* abandoned) = 0;
    // Signalled for the calling thread, without taking it (for a wait on all objects).
    virtual bool IsSignaled() = 0;
    // Gives back what TryTake took (a wait on all objects that could not take all of them).
    virtual void Untake() = 0;
    virtual ChangeWord* Change() = 0;
    virtual ChangeWord* Generation() = 0;
    // A mutex can be left by a dying owner without anybody waking its waiters.
    virtual bool NeedsPolling() const { return false; }
};

// A thread of this process stopped by TerminateThread: it still exists but never runs again.
bool IsTerminatedThread(std::uint32_t tid);

}  // namespace zep
