#include "channel_table.h"

#include <string>

namespace zep::channel {

namespace {

ChannelEntry g_table[CHANNEL_COUNT];

std::u16string ObjectName(const char* format, int id, int instance) {
    // "SDK_Shared%d_%d" and its siblings: the prefix, then id and instance in decimal.
    std::string text = format + std::to_string(id) + "_" + std::to_string(instance);
    return std::u16string(text.begin(), text.end());
}

// Unmaps and closes what entry holds, then empties it.
void Release(ChannelEntry& entry) {
    if (entry.view) UnmapViewOfFile(entry.view);
    if (entry.mapping) CloseHandle(entry.mapping);
    if (entry.freeEvent) CloseHandle(entry.freeEvent);
    if (entry.messageEvent) CloseHandle(entry.messageEvent);
    if (entry.askerLock) CloseHandle(entry.askerLock);
    entry = ChannelEntry{};
}

}  // namespace

ChannelEntry* Entry(int id) {
    if (id < 0 || id >= CHANNEL_COUNT || !g_table[id].view) return nullptr;
    return &g_table[id];
}

}  // namespace zep::channel

using zep::channel::ChannelEntry;

HANDLE CreateShared(int id, int instance) {
    using zep::channel::ObjectName;
    if (id < 0 || id >= CHANNEL_COUNT) return nullptr;
    // Each object is made only once the one before it exists; a failure gives back all made.
    ChannelEntry entry;
    entry.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       CHANNEL_MAPPING_BYTES, ObjectName("SDK_Shared", id, instance).c_str());
    if (entry.mapping)
        entry.view = static_cast<BYTE*>(MapViewOfFile(entry.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (entry.view)
        entry.freeEvent = CreateEventW(nullptr, FALSE, TRUE, ObjectName("SDK_FreeEvent", id, instance).c_str());
    if (entry.freeEvent)
        entry.messageEvent =
            CreateEventW(nullptr, FALSE, FALSE, ObjectName("SDK_WaitEvent", id, instance).c_str());
    if (!entry.messageEvent) {
        zep::channel::Release(entry);
        return nullptr;
    }
    // Without it each question opens the lock by name.
    if (id == Callback_SM) entry.askerLock = CreateMutexW(nullptr, FALSE, zep::channel::CHANNEL_ASKER_LOCK_NAME);
    zep::channel::g_table[id] = entry;
    return entry.mapping;
}

DWORD CloseShared(int id) {
    if (id < 0 || id >= CHANNEL_COUNT) return 0;
    zep::channel::Release(zep::channel::g_table[id]);
    return 0;
}
