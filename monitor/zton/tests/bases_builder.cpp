/*
 * Builds bases files in memory for the loader tests and writes them to the host. The records are
 * joined by the caller, then BasesFile scrambles them behind a 16-byte header and appends the
 * checksum and the optional trailer. ChecksumAsPlain undoes that layout, so it must be given the
 * same trailer flag.
 */
#include "bases_builder.h"

#include <cstring>
#include <fstream>

#include "zep/engine/scrambler.h"

namespace zton::testing {

// Offset 2 with the pattern MZ gives 13, 1, 2, 2, 'M', 'Z'; a negative offset is stored as its
// two's complement, -1 as 255.
Bytes FileTypeRecord(std::int8_t offset, const Bytes& pattern) {
    Bytes record(4 + pattern.size());
    record[0] = 13;
    record[1] = 1;
    record[2] = static_cast<std::uint8_t>(offset);
    record[3] = static_cast<std::uint8_t>(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) record[4 + i] = pattern[i];
    return record;
}

Bytes BasesFile(const Bytes& plainStream, bool trailer) {
    Bytes file(16, 0);
    file[2] = 1;
    file[3] = 3;
    Bytes stream = plainStream;
    std::uint8_t state = 0;
    if (!stream.empty()) ScrambleBytes(stream.data(), static_cast<DWORD>(stream.size()), SCRAMBLE_TO_STORED, state);
    file.insert(file.end(), stream.begin(), stream.end());
    // The sum, modulo 256, covers the header and the scrambled bytes but not the trailer, which is
    // added later. An empty stream gives 1 + 3 = 4.
    std::uint8_t sum = 0;
    for (auto byte : file) sum = static_cast<std::uint8_t>(sum + byte);
    file.push_back(sum);
    if (trailer) {
        Bytes tail(64, 0x55);
        tail[62] = tail[63] = 0xAD;
        file.insert(file.end(), tail.begin(), tail.end());
    }
    return file;
}

std::uint8_t ChecksumAsPlain(const Bytes& file, bool trailer) {
    std::size_t end = file.size() - (trailer ? 64 : 0);
    Bytes stream(file.begin() + 16, file.begin() + static_cast<std::ptrdiff_t>(end));
    // Starts from state 0 as BasesFile did and runs through the stream into the checksum byte.
    std::uint8_t state = 0;
    ScrambleBytes(stream.data(), static_cast<DWORD>(stream.size()), SCRAMBLE_TO_PLAIN, state);
    return stream.back();
}

void WriteHostFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes WithTestPrefix(std::size_t size, std::size_t offset) {
    static const char kPrefix[] = "X5O!P%@AP[4\\PZX5";
    Bytes bytes(size, 'a');
    // The prefix is cut at the end of the buffer: with size 64, offset 48 holds all 16 bytes and
    // offset 49 just 15.
    for (std::size_t i = 0; i < 16 && offset + i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(kPrefix[i]);
    return bytes;
}

}  // namespace zton::testing
