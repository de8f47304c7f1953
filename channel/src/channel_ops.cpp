// Put, take and keyed reads on one channel. Only the free-slot event and the message event order
// the parties: the free-slot event admits one writer, the message event one reader.
#include <cstring>

#include "channel_table.h"

namespace zep::channel {

namespace {

constexpr DWORD kBadChannel = ERROR_INVALID_HANDLE;

// Steps 1 to 3 of a put, for the bytes that the writer fills in.
template <class Fill>
DWORD Put(int id, DWORD timeout, Fill fill) {
    ChannelEntry* entry = Entry(id);
    if (!entry) return kBadChannel;
    if (WaitForSingleObject(entry->freeEvent, timeout) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    fill(entry->view);
    SetEvent(entry->messageEvent);
    return 0;
}

// The second wait of the waiting variants: the reader sets the free-slot event when it has taken
// the message; pass it on to the next writer. When the reader did not come in time the message is
// still unread: the event stays as it is, so no writer overwrites it, and the reader's take
// admits the next writer.
DWORD AwaitTaken(int id, DWORD putResult, DWORD timeout) {
    if (putResult != 0) return putResult;
    ChannelEntry* entry = Entry(id);
    if (!entry) return kBadChannel;
    if (WaitForSingleObject(entry->freeEvent, timeout) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    SetEvent(entry->freeEvent);
    return 0;
}

// The keyed read; `take` copies the record out when it is the reader's (ReceiveZEPMessage copies
// before it compares) and answers whether it was.
template <class Take>
DWORD KeyedRead(int id, DWORD timeout, Take take) {
    ChannelEntry* entry = Entry(id);
    if (!entry) return kBadChannel;
    DWORD start = GetTickCount();
    while (timeout == 0 || timeout == INFINITE || GetTickCount() - start < timeout) {
        if (WaitForSingleObject(entry->messageEvent, timeout) != WAIT_OBJECT_0) break;
        if (take(entry->view)) {
            SetEvent(entry->freeEvent);
            return 0;
        }
        DWORD slotKey;
        std::memcpy(&slotKey, entry->view, sizeof slotKey);
        if (!TakeIfAbandoned(*entry, slotKey)) SetEvent(entry->messageEvent);  // for its own reader
        Sleep(0);
    }
    return WAIT_TIMEOUT;
}

DWORD SlotValue(const BYTE* view, int index) {
    DWORD value;
    std::memcpy(&value, view + index * sizeof(DWORD), sizeof value);
    return value;
}

}  // namespace

DWORD ClampLength(DWORD length, const char* caller) {
    if (length <= CHANNEL_SLOT_BYTES) return length;
    OutputDebugStringA(caller);
    return CHANNEL_SLOT_BYTES;
}

bool TakeIfAbandoned(ChannelEntry& entry, DWORD key) {
    if (key == 0) return false;
    for (DWORD i = 0; i < std::size(SlotTail{}.abandonedKeys); ++i) {
        DWORD expected = key;
        if (AbandonedKey(entry, i).compare_exchange_strong(expected, 0)) {
            SetEvent(entry.freeEvent);  // the record is dropped: the slot is free
            return true;
        }
    }
    return false;
}

}  // namespace zep::channel

using namespace zep::channel;

DWORD AddShared(int id, const void* data, DWORD length, DWORD timeout) {
    return Put(id, timeout,
               [&](BYTE* slot) { std::memcpy(slot, data, ClampLength(length, "?????AddShared")); });
}

DWORD GetShared(int id, void* buffer, DWORD length, DWORD timeout) {
    ChannelEntry* entry = Entry(id);
    if (!entry) return kBadChannel;
    if (WaitForSingleObject(entry->messageEvent, timeout) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    std::memcpy(buffer, entry->view, ClampLength(length, "?????GetShared"));
    SetEvent(entry->freeEvent);
    return 0;
}

DWORD AddResult(int id, const DWORD* key, const DWORD* code, DWORD timeout) {
    return Put(id, timeout, [&](BYTE* slot) {
        std::memcpy(slot, key, sizeof(DWORD));
        std::memcpy(slot + 4, code, sizeof(DWORD));
    });
}

DWORD AddCommand(int id, const DWORD* key, const DWORD* code, const DWORD* wParam, DWORD timeout) {
    ControlCommand command{*key, *code, wParam ? *wParam : 0};
    return Put(id, timeout, [&](BYTE* slot) { std::memcpy(slot, &command, sizeof command); });
}

DWORD SendZEPMessage(int id, DWORD key, DWORD reserved, DWORD result, DWORD error, DWORD timeout) {
    ZEPMessage message{key, reserved, result, error};
    return Put(id, timeout, [&](BYTE* slot) { std::memcpy(slot, &message, sizeof message); });
}

DWORD AddSharedWait(int id, const void* data, DWORD length, DWORD timeout) {
    return AwaitTaken(id, AddShared(id, data, length, timeout), timeout);
}

DWORD AddResultWait(int id, const DWORD* key, const DWORD* code, DWORD timeout) {
    return AwaitTaken(id, AddResult(id, key, code, timeout), timeout);
}

DWORD AddCommandWait(int id, const DWORD* key, const DWORD* code, const DWORD* wParam, DWORD timeout) {
    return AwaitTaken(id, AddCommand(id, key, code, wParam, timeout), timeout);
}

DWORD SendZEPMessageWait(int id, DWORD key, DWORD reserved, DWORD result, DWORD error, DWORD timeout) {
    return AwaitTaken(id, SendZEPMessage(id, key, reserved, result, error, timeout), timeout);
}

DWORD GetResult(int id, DWORD key, DWORD* code, DWORD timeout) {
    return KeyedRead(id, timeout, [&](const BYTE* slot) {
        if (SlotValue(slot, 0) != key) return false;
        *code = SlotValue(slot, 1);
        return true;
    });
}

DWORD GetCommand(int id, DWORD key, DWORD* code, DWORD* wParam, DWORD timeout) {
    return KeyedRead(id, timeout, [&](const BYTE* slot) {
        if (SlotValue(slot, 0) != key) return false;
        *code = SlotValue(slot, 1);
        if (wParam) *wParam = SlotValue(slot, 2);
        return true;
    });
}

DWORD ReceiveZEPMessage(int id, DWORD key, ZEPMessage* out, DWORD timeout) {
    return KeyedRead(id, timeout, [&](const BYTE* slot) {
        std::memcpy(out, slot, sizeof *out);
        return out->key == key;
    });
}

DWORD AbandonKeyed(int id, DWORD key) {
    ChannelEntry* entry = Entry(id);
    if (!entry) return kBadChannel;
    if (key == 0) return ERROR_INVALID_PARAMETER;
    bool recorded = false;
    for (DWORD i = 0; i < std::size(SlotTail{}.abandonedKeys) && !recorded; ++i) {
        DWORD empty = 0;
        recorded = AbandonedKey(*entry, i).compare_exchange_strong(empty, key);
    }
    if (!recorded) {
        // Every entry is taken by keys whose records never came: reuse the oldest.
        DWORD cursor = TailWord(*entry, &SlotTail::abandonCursor).fetch_add(1);
        AbandonedKey(*entry, cursor % std::size(SlotTail{}.abandonedKeys)).store(key);
    }
    // The record may be waiting in the slot already, with no reader to meet it.
    DropAbandoned(id);
    return 0;
}

DWORD DropAbandoned(int id) {
    ChannelEntry* entry = Entry(id);
    if (!entry) return kBadChannel;
    if (WaitForSingleObject(entry->messageEvent, 0) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    DWORD slotKey;
    std::memcpy(&slotKey, entry->view, sizeof slotKey);
    if (TakeIfAbandoned(*entry, slotKey)) return 0;
    SetEvent(entry->messageEvent);  // for its own reader
    return WAIT_TIMEOUT;
}
