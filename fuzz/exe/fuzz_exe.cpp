// Executables are read as they come: the header checks, the Entry member and the cure must hold
// up against any bytes, and the cure must never grow the object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "exe_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    MemoryIoObject file(bytes.data(), static_cast<DWORD>(bytes.size()));
    file.SetName(u"\\fuzz.exe");
    ExecutableHandler handler;
    if (!handler.Open(&file)) return 0;
    if (handler.Bind(&file, u"\\Temp") != ZEP_RC_OK) std::abort();
    IoObject* produced = nullptr;
    if (handler.Next(&produced) != ZEP_RC_OK || produced == nullptr) std::abort();
    {
        std::unique_ptr<IoObject> entry(produced);
        DWORD entrySize = 0;
        entry->GetSize(&entrySize);
        if (entrySize > EXE_ENTRY_WINDOW_BYTES) std::abort();
        std::uint8_t block[1024];
        DWORD count = 0;
        for (DWORD at = 0; at < entrySize; at += sizeof(block)) entry->ReadAt(at, block, sizeof(block), &count);
    }
    if (handler.Next(&produced) != ZEP_RC_NO_MORE_MEMBERS) std::abort();

    std::vector<std::uint8_t> copy = bytes;
    MemoryIoObject target(copy.data(), static_cast<DWORD>(copy.size()));
    handler.Cure(&target);
    DWORD cured = 0;
    target.GetSize(&cured);
    if (cured > bytes.size()) std::abort();
    return 0;
}
