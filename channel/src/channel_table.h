// This module's table of channels: one entry per channel id, written only by CreateShared and
// CloseShared (a process creates a channel before its threads use it, and closes it after).
#pragma once

#include <atomic>

#include "channel/channel.h"

namespace zep::channel {

struct ChannelEntry {
    HANDLE mapping = nullptr;
    HANDLE freeEvent = nullptr;
    HANDLE messageEvent = nullptr;
    BYTE* view = nullptr;
};

// The channel's own bookkeeping, in the mapping right after the message area.
struct SlotTail {
    DWORD askerOwed;      // answers due to askers that gave up after their question was taken
    DWORD askerPhase;     // 1 while the lock's owner has a question out
    DWORD abandonCursor;  // next entry to reuse when every entry is taken
    DWORD abandonedKeys[13];
};
static_assert(sizeof(SlotTail) == CHANNEL_TAIL_BYTES);

// The entry of a created id, or nullptr.
ChannelEntry* Entry(int id);

inline std::atomic_ref<DWORD> TailWord(ChannelEntry& entry, DWORD SlotTail::*field) {
    auto* tail = reinterpret_cast<SlotTail*>(entry.view + CHANNEL_SLOT_BYTES);
    return std::atomic_ref<DWORD>(tail->*field);
}
inline std::atomic_ref<DWORD> AbandonedKey(ChannelEntry& entry, DWORD index) {
    auto* tail = reinterpret_cast<SlotTail*>(entry.view + CHANNEL_SLOT_BYTES);
    return std::atomic_ref<DWORD>(tail->abandonedKeys[index]);
}

// Keyed reads drop a record whose key was given up; true when the slot's record was one.
bool TakeIfAbandoned(ChannelEntry& entry, DWORD key);

}  // namespace zep::channel
