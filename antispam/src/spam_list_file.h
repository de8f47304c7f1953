// The list files VUNBL.asl (black list) and VUNWL.asl (white list) in the list folder: the
// records one after the other, every byte passed through ScrambleBytes as one stream whose state
// starts at 0 at the beginning of the file. An empty list has no file.
#pragma once

#include "spam_list_store.h"

inline constexpr WCHAR BLACK_LIST_FILE[] = u"\\VUNBL.asl";
inline constexpr WCHAR WHITE_LIST_FILE[] = u"\\VUNWL.asl";

// One record before scrambling: this header, the number (2 x numberLength bytes, when flags
// bit 0), the text (likewise, flags bit 1), then the u32 expiry.
#pragma pack(push, 1)
struct AntispamListRecordHeader {
    BYTE typeMask;      // at most 3
    BYTE flags;         // bit 0 number, bit 1 text, bit 7 the number is a pattern
    BYTE numberLength;  // elements, terminator counted, at most 64
    BYTE textLength;
    DWORD reserved;     // 0
};
#pragma pack(pop)
static_assert(sizeof(AntispamListRecordHeader) == 8);

inline constexpr BYTE LIST_FLAG_PATTERN = 0x80;
inline constexpr BYTE LIST_TYPE_MASK_MAX = 3;

// Results of LoadList and SaveList besides 0, the store's codes and the system error numbers.
inline constexpr int LIST_RC_ACCESS_DENIED = -21;   // the file cannot be opened for reading
inline constexpr int LIST_RC_NO_FOLDER = -12;       // the folder cannot be made
inline constexpr int LIST_RC_WRITE_FAILED = -19;    // a write, the flush or the replace failed
inline constexpr int LIST_RC_EMPTY_STRING = -6;     // a present string of length 0
inline constexpr int LIST_RC_SHORT_READ = 231;      // a record cut short by the end of the file
inline constexpr int LIST_RC_READ_FAILED = 237;     // a header or expiry read failed
inline constexpr int LIST_RC_BAD_STRING = 252;      // a string read or its buffer failed

// Reads the list file into the store (emptied first; dropExpired kept for the store). A missing
// file is an empty list: 0. On every failure the store is left empty: a damaged file reads as an
// empty list. Records whose expiry has come are dropped when dropExpired is set.
int LoadList(CSpamListStore& store, bool isBlack, bool dropExpired);

// Writes the store's list file whole: the records go to a temporary file beside it, which then
// replaces the old file in one rename, so that a reader, a crash or a full disk never leaves a
// part of a list. An empty store deletes the file. 0; -12; the open failure of the temporary
// file; -6; -19. On failure the old file is left as it was.
int SaveList(CSpamListStore& store, bool isBlack);

// Now: the low 32 bits of the seconds since 1601-01-01 UTC.
DWORD GetTimeSeconds();

// True when the path (less one final separator) exists or could be created with all missing
// parents. A bare separator is the root, which exists.
bool EnsureFolderExists(const WCHAR* path);
