// Bases files for the tests: a header, the scrambled tag stream, the checksum byte and, when
// asked, the 64-byte trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zton::testing {

using Bytes = std::vector<std::uint8_t>;

// A file-type record (tag 13): type, offset, count and the pattern bytes.
Bytes FileTypeRecord(std::int8_t offset, const Bytes& pattern);
Bytes BasesFile(const Bytes& plainStream, bool trailer);
// The plain value that a loader reading past the stream would take the checksum byte for.
std::uint8_t ChecksumAsPlain(const Bytes& file, bool trailer);
void WriteHostFile(const std::string& path, const Bytes& bytes);
// 64 bytes (or size) of filler with the test prefix at offset.
Bytes WithTestPrefix(std::size_t size, std::size_t offset);

}  // namespace zton::testing
