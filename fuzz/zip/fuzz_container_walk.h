// The walk of one container handler over any bytes: it must end by itself, hand out members
// whose names fit the engine, and leave nothing behind in the temp folder once it is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "zep/engine/io_object.h"
#include "zep/testing/temp_device.h"
#include "zep/text.h"

// Drives a handler through Open, Bind and repeated Next until Next returns nonzero. mostMembers is
// the caller's upper bound for a finite walk; exceeding it traps, which turns an endless loop into
// a reported failure.
template <class Handler>
void WalkContainer(const std::uint8_t* data, std::size_t size, DWORD mostMembers) {
    static zep::testing::TempDevice device;
    static const bool made = std::filesystem::create_directories(device.Host("Temp"));
    (void)made;
    std::vector<std::uint8_t> bytes(data, data + size);
    MemoryIoObject container(bytes.data(), static_cast<DWORD>(bytes.size()));
    container.SetName(u"\\Storage\\input.bin");
    {
        auto handler = std::make_unique<Handler>();
        // A refused input ends here, before the check of the temp folder.
        if (!handler->Open(&container)) return;
        if (handler->Bind(&container, u"\\Temp") != 0) __builtin_trap();
        DWORD members = 0;
        for (;;) {
            IoObject* produced = nullptr;
            // A failed Next must leave the pointer null, since nobody would own an object handed
            // out with an error.
            if (handler->Next(&produced) != 0) {
                if (produced != nullptr) __builtin_trap();
                break;
            }
            std::unique_ptr<IoObject> child(produced);
            if (child == nullptr || ++members > mostMembers) __builtin_trap();
            WCHAR name[IO_NAME_CHARS];
            // The container's name has 18 characters, so a member's name needs at least 19.
            if (child->GetName(name, IO_NAME_CHARS) != 0 ||
                zep::WideLength(name) <= zep::WideLength(u"\\Storage\\input.bin"))
                __builtin_trap();
            DWORD childSize = 0;
            std::uint8_t head[64];
            DWORD count = 0;
            if (child->GetSize(&childSize) != 0) __builtin_trap();
            if (childSize > 0 && (child->ReadAt(0, head, sizeof(head), &count) != 0 || count == 0))
                __builtin_trap();
            // The child object goes first, so none is still open on the member when the handler
            // deletes it.
            child.reset();
            handler->DeleteLastChild();
        }
    }
    // is_empty returns false on an error, so a missing folder traps as well.
    std::error_code ignored;
    if (!std::filesystem::is_empty(device.Host("Temp"), ignored)) __builtin_trap();
}
