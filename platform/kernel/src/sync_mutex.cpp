#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sync_object.h"
#include "zep/sync.h"

namespace zep {

namespace {

// A mutex owner is one word: the thread id and process id (22 bits each, the kernel's limit)
// and the low 20 bits of the thread's start time, so that a dead owner whose ids were reused by
// a new thread is still seen as gone.
constexpr int kIdBits = 22;
constexpr std::uint64_t kIdMask = (1u << kIdBits) - 1;
constexpr std::uint64_t kStartMask = (1u << 20) - 1;

// The start time (clock ticks since boot) of a thread, from /proc; nullopt when it is gone.
std::optional<std::uint64_t> ThreadStartTime(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    auto name = line.rfind(')');
    if (name == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(name + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) {  // the start time is field 22; fields after the name start at 3
        if (!(fields >> field)) return std::nullopt;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

std::uint64_t MakeOwner(pid_t pid, pid_t tid, std::uint64_t start) {
    return (static_cast<std::uint64_t>(tid) & kIdMask) | ((static_cast<std::uint64_t>(pid) & kIdMask) << kIdBits) |
           ((start & kStartMask) << (2 * kIdBits));
}

constexpr std::uint64_t StartBits(std::uint64_t owner) { return owner >> (2 * kIdBits); }

std::uint64_t CurrentOwnerId() {
    // Cached per thread, but keyed by the thread id seen now: a child forked without exec runs
    // on a new thread id and must not inherit its parent's identity (and with it its mutexes).
    // An id whose start time could not be read (no descriptor left for /proc) carries start 0
    // and is not cached, so the next call reads it again.
    thread_local pid_t cachedTid = 0;
    thread_local std::uint64_t id = 0;
    pid_t tid = ::gettid();
    if (tid != cachedTid) {
        pid_t pid = ::getpid();
        auto start = ThreadStartTime(pid, tid);
        if (!start) return MakeOwner(pid, tid, 0);
        id = MakeOwner(pid, tid, *start);
        cachedTid = tid;
    }
    return id;
}

// One thread's ids, one of them taken while its start time was unknown (start 0), still name it.
bool SameOwner(std::uint64_t owner, std::uint64_t me) {
    if (owner == me) return true;
    constexpr std::uint64_t kIds = (std::uint64_t{1} << (2 * kIdBits)) - 1;
    return (owner & kIds) == (me & kIds) && (StartBits(owner) == 0 || StartBits(me) == 0);
}

// The owner is gone when its thread no longer exists (the thread ended, or its process died),
// when its ids now name another thread, or when it was terminated. An owner recorded without its
// start time (start 0) is never declared gone by the start time alone.
bool OwnerGone(std::uint64_t owner) {
    auto tid = static_cast<pid_t>(owner & kIdMask);
    auto pid = static_cast<pid_t>((owner >> kIdBits) & kIdMask);
    if (pid == ::getpid() && IsTerminatedThread(static_cast<std::uint32_t>(tid))) return true;
    if (::syscall(SYS_tgkill, pid, tid, 0) != 0 && errno == ESRCH) return true;
    if (StartBits(owner) == 0) return false;
    auto start = ThreadStartTime(pid, tid);
    return start && MakeOwner(pid, tid, *start) != owner;
}

class CMutexObject : public CSyncObject {
public:
    using CSyncObject::CSyncObject;
    HandleKind Kind() const override { return HandleKind::Mutex; }
    bool NeedsPolling() const override { return true; }

    static void Initialize(SyncWords& words, bool owned) {
        words.owner.store(owned ? CurrentOwnerId() : 0);
        words.recursion.store(owned ? 1 : 0);
    }

    bool TryTake(bool* abandoned) override {
        *abandoned = false;
        std::uint64_t me = CurrentOwnerId();
        std::uint64_t owner = Words().owner.load();
        if (owner != 0 && SameOwner(owner, me)) {
            Words().recursion.fetch_add(1);
            return true;
        }
        if (owner == 0) {
            if (!Words().owner.compare_exchange_strong(owner, me)) return false;
        } else {
            if (!OwnerGone(owner) || !Words().owner.compare_exchange_strong(owner, me)) return false;
            *abandoned = true;
        }
        Words().recursion.store(1);
        return true;
    }
    bool IsSignaled() override {
        std::uint64_t owner = Words().owner.load();
        return owner == 0 || SameOwner(owner, CurrentOwnerId()) || OwnerGone(owner);
    }
    void Untake() override { Release(); }

    bool Release() {
        if (!SameOwner(Words().owner.load(), CurrentOwnerId())) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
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
