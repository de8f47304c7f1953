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
    // Callback_SM only: the askers' lock, held with the channel so that a question opens no
    // named object.
    HANDLE askerLock = nullptr;
};

inline constexpr char16_t CHANNEL_ASKER_LOCK_NAME[] = u"SDK_CallbackAsker";

// The channel's own bookkeeping, in the mapping right after the message area.
struct SlotTail {
    DWORD askerState;     // CHANNEL_QUESTION_OUT, plus the answers due to askers that gave up
    DWORD reserved;
    DWORD abandonCursor;  // next entry to reuse when every entry is taken
    DWORD abandonedKeys[13];
};
static_assert(sizeof(SlotTail) == CHANNEL_TAIL_BYTES);
// Set in askerState while the lock's owner has a question in the slot or taken by the callback
// thread; the low bits count the answers due to nobody.
inline constexpr DWORD CHANNEL_QUESTION_OUT = 0x80000000u;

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

// A length above the message area is cut to it, with the caller's line on the debug output.
DWORD ClampLength(DWORD length, const char* caller);

// Keyed reads drop a record whose key was given up; true when the slot's record was one.
bool TakeIfAbandoned(ChannelEntry& entry, DWORD key);

}  // namespace zep::channel
