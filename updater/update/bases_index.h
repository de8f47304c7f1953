// The update index "/index/mobile.xml": 8-bit text with the section marker "ZEP20SYM" and, after
// it, the keys FileDate=, RelativeSrvPath=, Filename= and FileSign=, each followed by a quote and
// its value. The values of RelativeSrvPath and Filename end 5 bytes before the next key.
#pragma once

#include "zep/wintypes.h"

namespace zep::update {

inline constexpr DWORD kBasesIndexPathLength = 1024;
inline constexpr DWORD kIndexValueLimit = 200;   // a value of this many bytes or more is refused
inline constexpr DWORD kSearchWindow = 1024;
inline constexpr DWORD kKeyLimit = 1023;

struct BasesIndexEntry {
    int day;
    int month;
    int year;
    WCHAR path[kBasesIndexPathLength + 1];  // "/" RelativeSrvPath "/" Filename
};

// 0, or the system error that failed the parse (ERROR_NOT_FOUND for a missing key,
// ERROR_INVALID_DATA for values out of place or too long, ERROR_HANDLE_EOF for a short read).
int parseBasesIndex(LPCWSTR indexFile, BasesIndexEntry* out);

// 0 with *found = the offset of key's first occurrence at or after start; 87 for a NULL found or
// a key longer than 1023 bytes; 1168 when the key is not there; the error of a failed size,
// seek or read. The file is searched in windows of 1024 bytes that overlap by the key's length.
int findInFile(HANDLE file, DWORD start, const char* key, DWORD* found);

// True when the index's date (local midnight of its day, computed as the service computes the
// installed date) is later than installedDate.
bool isIndexNewer(const BasesIndexEntry& entry, DWORD installedDate);

}  // namespace zep::update
