// SIS packages arrive from anywhere a user downloads software: the handler's walk, extraction
// and cure must hold up against any bytes, end, and leave nothing in the extraction folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "sis_handler.h"
#include "zep/testing/temp_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static zep::testing::TempDevice device;
    static const bool folderMade = CreateIfNeeded(u"\\Temp");
    if (!folderMade) std::abort();
    std::vector<std::uint8_t> bytes(data, data + size);
    MemoryIoObject package(bytes.data(), static_cast<DWORD>(bytes.size()));
    package.SetName(u"\\fuzz.sis");
    {
        SisHandler handler;
        if (!handler.Open(&package)) return 0;
        if (handler.Bind(&package, u"\\Temp") != ZEP_RC_OK) std::abort();
        // Every member has a length and an offset word of its own in the file table, so more
        // members than that means the walk went round.
        const std::size_t mostMembers = size / 8;
        std::size_t members = 0;
        IoObject* produced = nullptr;
        while (handler.Next(&produced) == ZEP_RC_OK) {
            std::unique_ptr<IoObject> member(produced);
            if (member == nullptr || ++members > mostMembers) std::abort();
            DWORD memberSize = 0;
            std::uint8_t head[64];
            DWORD count = 0;
            member->GetSize(&memberSize);
            if (memberSize > 0) member->ReadAt(0, head, sizeof(head), &count);
            member.reset();
            handler.DeleteLastChild();
            // The cure of whatever member came last stays within the package.
            if (members == 1) {
                std::vector<std::uint8_t> copy = bytes;
                MemoryIoObject target(copy.data(), static_cast<DWORD>(copy.size()));
                handler.Cure(&target);
            }
        }
    }
    // The handler is gone: nothing it extracted stays behind.
    const std::filesystem::path temp = device.Host("Temp");
    if (std::filesystem::exists(temp) && !std::filesystem::is_empty(temp)) std::abort();
    return 0;
}
