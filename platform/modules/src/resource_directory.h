// Internal to the layer: the bounds-checked view of a module's resource blob
// (zep/resource_format.h) and the search for it among a module's notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zep/resource_format.h"

namespace zep::detail {

struct ResourceBytes {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

class CResourceDirectory {
public:
    // Checks the header, that every entry's data lies inside the blob and that the entries are
    // sorted; nullopt for anything else.
    static std::optional<CResourceDirectory> Parse(const std::uint8_t* blob, std::size_t size);

    // The entry of (type, id), or nullptr.
    const std::uint8_t* Find(std::uint16_t type, std::uint16_t id) const;
    bool HasType(std::uint16_t type) const;
    // True when entry is the address of one of this directory's entries.
    bool IsEntry(const void* entry) const;
    ResourceBytes Data(const std::uint8_t* entry) const;
    std::uint32_t Size(const std::uint8_t* entry) const;

private:
    rsrc::DirectoryEntry EntryAt(std::uint32_t index) const;

    const std::uint8_t* blob_ = nullptr;
    const std::uint8_t* entries_ = nullptr;
    std::uint32_t count_ = 0;
};

// The blob in an area of ELF notes (a PT_NOTE segment, aligned as it says), or nullopt.
std::optional<ResourceBytes> FindResourceNote(const std::uint8_t* notes, std::size_t size,
                                              std::size_t alignment);

// The blob of a module file on disk, read without loading it; empty when there is none.
std::optional<std::vector<std::uint8_t>> ReadResourceBlobOfFile(const std::string& hostPath);

// Reads a little-endian value from an address that need not be aligned.
template <class T>
T ReadUnaligned(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace zep::detail
