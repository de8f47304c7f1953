/*
 * Turns the event calls into operations on the signaled and manualReset words of a CSyncObject,
 * which lie in this process for an unnamed event and in the named object's shared segment
 * otherwise. Create and open meet in OpenOrCreateEvent, which picks the storage and returns a
 * handle; set, reset and pulse look that handle up again and change the words. The wait code
 * consumes the signal through TryTake and hands it back through Untake.
 */
#include <sched.h>

#include "sync_object.h"
#include "zep/sync.h"

namespace zep {

namespace {

class CEventObject : public CSyncObject {
public:
    using CSyncObject::CSyncObject;
    HandleKind Kind() const override { return HandleKind::Event; }

    static void Initialize(SyncWords& words, bool manualReset, bool initialState) {
        words.manualReset = manualReset ? 1 : 0;
        words.signaled.store(initialState ? 1 : 0);
    }

    bool TryTake(bool* abandoned) override {
        *abandoned = false;
        // A manual-reset event stays signalled after a wait, so one Set satisfies waiters until
        // Reset.
        if (Words().manualReset) return Words().signaled.load() != 0;
        std::uint32_t expected = 1;
        // The exchange from 1 to 0 lets exactly one of several racing waiters consume an
        // auto-reset signal.
        return Words().signaled.compare_exchange_strong(expected, 0);
    }
    bool IsSignaled() override { return Words().signaled.load() != 0; }
    void Untake() override {
        // Goes through Set so that a waiter that found the event empty in the meantime is woken.
        if (!Words().manualReset) Set();
    }

    void Set() {
        // The state must be stored before the change is announced, or a woken waiter could still
        // read 0 and sleep again.
        Words().signaled.store(1);
        Changed();
    }
    // Nobody is woken, since a reset can't satisfy a wait.
    void Reset() { Words().signaled.store(0); }
    void Pulse() {
        // Releases the waiters that are asleep now, as far as they run before the reset.
        Set();
        ::sched_yield();
        Reset();
    }
    SyncWords& State() { return Words(); }
};

struct EventInit {
    bool manualReset;
    bool initialState;
};

void InitializeNamedEvent(NamedObjectHeader& header, const void* context) {
    auto* init = static_cast<const EventInit*>(context);
    CEventObject::Initialize(header.words, init->manualReset, init->initialState);
}

std::shared_ptr<CEventObject> LookupEvent(HANDLE handle) {
    return LookupHandleAs<CEventObject>(handle, HandleKind::Event);
}

HANDLE OpenOrCreateEvent(bool create, bool manualReset, bool initialState, LPCWSTR name) {
    if (!HasName(name)) {
        if (!create) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto event = std::make_shared<CEventObject>();
        CEventObject::Initialize(event->State(), manualReset, initialState);
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::move(event));
    }
    EventInit init{manualReset, initialState};
    bool created = false;
    auto segment = CNamedSegment::Open(NameView(name), NamedKind::Event, create, 0,
                                       &InitializeNamedEvent, &init, &created);
    if (!segment) return nullptr;
    HANDLE handle = InsertHandle(std::make_shared<CEventObject>(std::move(segment)));
    // Set after the handle is inserted, so this is the value a creator reads to tell a new event
    // from an existing one.
    SetLastError(created || !create ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

}  // namespace

std::u16string_view NameView(LPCWSTR name) {
    std::size_t length = 0;
    while (length < MAX_PATH && name[length] != 0) ++length;
    return {name, length};
}

}  // namespace zep

extern "C" HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return zep::OpenOrCreateEvent(true, manualReset != FALSE, initialState != FALSE, name);
}

extern "C" HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    return zep::OpenOrCreateEvent(false, false, false, name);
}

extern "C" BOOL SetEvent(HANDLE handle) {
    auto event = zep::LookupEvent(handle);
    if (!event) return FALSE;
    event->Set();
    return TRUE;
}

extern "C" BOOL ResetEvent(HANDLE handle) {
    auto event = zep::LookupEvent(handle);
    if (!event) return FALSE;
    event->Reset();
    return TRUE;
}

extern "C" BOOL PulseEvent(HANDLE handle) {
    auto event = zep::LookupEvent(handle);
    if (!event) return FALSE;
    event->Pulse();
    return TRUE;
}
