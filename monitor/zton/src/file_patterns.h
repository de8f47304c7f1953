// The file-type patterns of the bases: which files are worth a scan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zep/wintypes.h"

namespace zton {

struct FilePattern {
    std::int8_t offset;
    std::uint8_t length;  // 0..8
    std::uint8_t bytes[8];
};

// Shared by reference: a swap by the command thread never frees a list that a hook uses.
struct PatternList {
    std::vector<FilePattern> patterns;
};

// Reads the file-type records of a bases file into the list; false (the list may hold part of
// them) for a file that cannot be read or does not end with the end tag before its data end.
bool LoadPatternFile(PatternList& list, LPCWSTR path);
// A new current list from the bases file; on failure the current list stays.
bool LoadPatterns(LPCWSTR path);
std::shared_ptr<const PatternList> CurrentPatterns();

// The first 64 bytes of the file match a pattern of the current list or hold the test prefix
// at an offset from 0 to 48.
bool MatchFilePatterns(LPCWSTR path);
// The same test on 64 bytes already read.
bool MatchFileHead(const PatternList* list, const std::uint8_t (&head)[64]);

}  // namespace zton
