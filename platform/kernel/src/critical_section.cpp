/*
 * Builds a std::recursive_mutex inside the caller's own bytes, so initialise before any other
 * call, delete last while unlocked, and never copy the structure.
 */
#include <mutex>
#include <new>

#include "zep/sync.h"

namespace {
std::recursive_mutex& Lock(LPCRITICAL_SECTION cs) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque));
}
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));
}  // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION cs) { new (cs->opaque) std::recursive_mutex; }

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION cs) { Lock(cs).~recursive_mutex(); }

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION cs) { Lock(cs).lock(); }

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return Lock(cs).try_lock() ? TRUE : FALSE; }

// Only the owning thread may call this, once for each successful enter; the last call frees the
// lock.
extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION cs) { Lock(cs).unlock(); }
