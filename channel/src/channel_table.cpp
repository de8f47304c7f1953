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

}  // namespace

ChannelEntry* Entry(int id) {
    if (id < 0 || id >= CHANNEL_COUNT || !g_table[id].view) return nullptr;
    return &g_table[id];
}

}  // namespace zep::channel

using zep::channel::ChannelEntry;

HANDLE CreateShared(int id, int instance) {
    if (id < 0 || id >= CHANNEL_COUNT) return nullptr;
    auto name = zep::channel::ObjectName("SDK_Shared", id, instance);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CHANNEL_SLOT_BYTES,
                                        name.c_str());
    if (!mapping) return nullptr;
    auto* view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) {
        CloseHandle(mapping);
        return nullptr;
    }
    name = zep::channel::ObjectName("SDK_FreeEvent", id, instance);
    HANDLE freeEvent = CreateEventW(nullptr, FALSE, TRUE, name.c_str());
    if (!freeEvent) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return nullptr;
    }
    name = zep::channel::ObjectName("SDK_WaitEvent", id, instance);
    HANDLE messageEvent = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    if (!messageEvent) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(freeEvent);
        return nullptr;
    }
    zep::channel::g_table[id] = ChannelEntry{mapping, freeEvent, messageEvent, view};
    return mapping;
}

DWORD CloseShared(int id) {
    if (id < 0 || id >= CHANNEL_COUNT) return 0;
    ChannelEntry& entry = zep::channel::g_table[id];
    if (entry.view) UnmapViewOfFile(entry.view);
    if (entry.mapping) CloseHandle(entry.mapping);
    if (entry.freeEvent) CloseHandle(entry.freeEvent);
    if (entry.messageEvent) CloseHandle(entry.messageEvent);
    entry = ChannelEntry{};
    return 0;
}
