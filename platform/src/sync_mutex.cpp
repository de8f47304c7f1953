/*
 * Implements mutex handles on two shared words: an owner id, 0 when free, and a recursion count.
 * Creating or opening builds a mutex object, over a named segment when a name is given, and
 * returns a handle to it. TryTake claims the owner word by compare-and-exchange, and ReleaseMutex
 * looks the object up and undoes one take. Only the thread whose id is in the owner word may
 * release.
 */
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "sync_object.h"
#include "zep/sync.h"

namespace zep {

namespace {

// The owner is gone when its thread no longer exists (the thread ended, or its process died), or
// was terminated.
bool OwnerGone(std::uint64_t owner) {
    // Process id in the high half, thread id in the low: 0x000004D2000004D7 is process 1234,
    // thread 1239. Signal 0 delivers nothing and only tests existence; any error but ESRCH counts
    // as alive.
    auto pid = static_cast<pid_t>(owner >> 32);
    auto tid = static_cast<pid_t>(owner & 0xFFFFFFFFu);
    if (pid == ::getpid() && IsTerminatedThread(static_cast<std::uint32_t>(tid))) return true;
    return ::syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH;
}

class CMutexObject : public CSyncObject {
public:
    using CSyncObject::CSyncObject;
    HandleKind Kind() const override { return HandleKind::Mutex; }
    // An owner that dies runs no Release, so no Changed() announces it.
    bool NeedsPolling() const override { return true; }

    static void Initialize(SyncWords& words, bool owned) {
        words.owner.store(owned ? CurrentOwnerId() : 0);
        words.recursion.store(owned ? 1 : 0);
    }

    bool TryTake(bool* abandoned) override {
        *abandoned = false;
        std::uint64_t me = CurrentOwnerId();
        std::uint64_t owner = Words().owner.load();
        if (owner == me) {
            Words().recursion.fetch_add(1);
            return true;
        }
        if (owner == 0) {
            if (!Words().owner.compare_exchange_strong(owner, me)) return false;
        } else {
            // Several waiters may see the same dead owner; the exchange lets one win.
            if (!OwnerGone(owner) || !Words().owner.compare_exchange_strong(owner, me)) return false;
            *abandoned = true;
        }
        // Overwrites whatever count a dead owner left behind.
        Words().recursion.store(1);
        return true;
    }
    bool IsSignaled() override {
        std::uint64_t owner = Words().owner.load();
        return owner == 0 || owner == CurrentOwnerId() || OwnerGone(owner);
    }
    void Untake() override { Release(); }

    bool Release() {
        if (Words().owner.load() != CurrentOwnerId()) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        // fetch_sub returns the old count: after two takes the first release sees 2 and keeps
        // ownership, the second sees 1 and frees. The owner is cleared last, or a new owner's
        // count could be decremented.
        if (Words().recursion.fetch_sub(1) == 1) {
            Words().owner.store(0);
            Changed();
        }
        return true;
    }
    SyncWords& State() { return Words(); }
};

void InitializeNamedMutex(NamedObjectHeader& header, const void* context) {
    CMutexObject::Initialize(header.words, *static_cast<const bool*>(context));
}

HANDLE OpenOrCreateMutex(bool create, bool initialOwner, LPCWSTR name) {
    if (!HasName(name)) {
        if (!create) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto mutex = std::make_shared<CMutexObject>();
        CMutexObject::Initialize(mutex->State(), initialOwner);
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::move(mutex));
    }
    bool created = false;
    // Only the creator takes initial ownership; an open of an existing mutex ignores it.
    auto segment = CNamedSegment::Open(NameView(name), NamedKind::Mutex, create, 0,
                                       &InitializeNamedMutex, &initialOwner, &created);
    if (!segment) return nullptr;
    HANDLE handle = InsertHandle(std::make_shared<CMutexObject>(std::move(segment)));
    // An existing mutex still yields a handle; only the last error tells a creator so.
    SetLastError(created || !create ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

}  // namespace

}  // namespace zep

extern "C" HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return zep::OpenOrCreateMutex(true, initialOwner != FALSE, name);
}

extern "C" HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    return zep::OpenOrCreateMutex(false, false, name);
}

extern "C" BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = zep::LookupHandleAs<zep::CMutexObject>(handle, zep::HandleKind::Mutex);
    if (!mutex) return FALSE;
    return mutex->Release() ? TRUE : FALSE;
}
