// Bases files come from the update servers: the loader, the data size and the checksum must
// hold up against any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zep/engine/bases_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<std::uint8_t> copy(data, data + size);
    MemoryIoObject file(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));

    DWORD dataSize = 0;
    if (GetBasesDataSize(&file, &dataSize) == ZEP_RC_OK && (dataSize == 0 || dataSize > size))
        __builtin_trap();
    CheckBasesChecksum(&file);

    BasesContent content;
    LoadBasesFile(&file, &content);
    // The loaded groups are in signature order whatever the input.
    for (const SignatureGroup& group : content.groups) {
        for (std::size_t i = 1; i < group.records.size(); ++i) {
            const SignatureRecord& a = group.records[i - 1];
            const SignatureRecord& b = group.records[i];
            if (CompareSignatures(a.signature, a.signatureLength, b.signature, b.signatureLength) > 0)
                __builtin_trap();
            if (a.nameLength > BASES_MAX_NAME || a.signatureLength > BASES_MAX_SIGNATURE) __builtin_trap();
        }
    }
    for (const FileTypeRecord& type : content.fileTypes)
        if (type.length == 0 || type.length > BASES_MAX_PATTERN) __builtin_trap();
    return 0;
}
