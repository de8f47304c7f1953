/*
 * Reads the date and download path out of an index file by byte offsets, without loading the file
 * whole. findInFile turns a key into an offset, and readAt and readValue fetch the bytes behind
 * it. parseBasesIndex chains them, stops at the first nonzero error and fills the entry only after
 * all reads have succeeded. isIndexNewer then compares the entry's date with the installed one.
 * The helpers move the handle's shared file position and set it themselves before reading.
 */
#include "bases_index.h"

#include <cstring>
#include <string>
#include <vector>

#include "zep/store/time_conversions.h"
#include "zep/windows.h"

namespace zep::update {
namespace {

constexpr char kSectionMarker[] = "ZEP20SYM";
constexpr char kFileDateKey[] = "FileDate=";
constexpr char kPathKey[] = "RelativeSrvPath=";
constexpr char kFileNameKey[] = "Filename=";
constexpr char kSignatureKey[] = "FileSign=";
// The parse uses the first 8 of these bytes, but all 13 must exist after the quote, or the read
// ends in ERROR_HANDLE_EOF.
constexpr DWORD kDateReadLength = 13;
constexpr DWORD kGapBeforeNextKey = 5;

// Callers take 0 for success, so a failed call that left no error code needs a nonzero fallback.
DWORD lastErrorOr(DWORD fallback) {
    DWORD error = GetLastError();
    return error ? error : fallback;
}

// Reads length bytes at offset; 0 or the error.
int readAt(HANDLE file, DWORD offset, DWORD length, std::string* out) {
    out->assign(length, '\0');
    // INVALID_SET_FILE_POINTER can also be a real position, so the last error decides.
    if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != 0)
        return static_cast<int>(lastErrorOr(ERROR_INVALID_PARAMETER));
    DWORD read = 0;
    if (length && !ReadFile(file, out->data(), length, &read, nullptr))
        return static_cast<int>(lastErrorOr(ERROR_READ_FAULT));
    if (read != length) return static_cast<int>(ERROR_HANDLE_EOF);
    return 0;
}

// The value that starts one byte (the quote) after key at keyOffset and ends 5 bytes before the
// next key at nextOffset.
int readValue(HANDLE file, DWORD keyOffset, DWORD keyLength, DWORD nextOffset, std::string* out) {
    DWORD begin = keyOffset + keyLength + 1;
    // Both tests come before the subtraction below, which is unsigned and would wrap when the next
    // key lies before this one or too close. For a 9-byte key at 100 and the next key at 130,
    // begin is 110 and length is 15.
    if (nextOffset < kGapBeforeNextKey || nextOffset - kGapBeforeNextKey < begin)
        return static_cast<int>(ERROR_INVALID_DATA);
    DWORD length = nextOffset - kGapBeforeNextKey - begin;
    if (length >= kIndexValueLimit) return static_cast<int>(ERROR_INVALID_DATA);
    return readAt(file, begin, length, out);
}

// Leading decimal digits of a field, as atoi reads them.
int digits(const std::string& text, size_t at, size_t count) {
    int value = 0;
    // The field width keeps neighbours apart, and a non-digit ends the number early; a field with
    // no leading digit gives 0, which isIndexNewer refuses as a day, month or year.
    for (size_t i = at; i < at + count && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

int findInFile(HANDLE file, DWORD start, const char* key, DWORD* found) {
    if (!found || !key) return static_cast<int>(ERROR_INVALID_PARAMETER);
    size_t keyLength = std::strlen(key);
    // The limit is one below the window size, so a full window moves the search on by at least one
    // byte.
    if (keyLength > kKeyLimit) return static_cast<int>(ERROR_INVALID_PARAMETER);
    // INVALID_FILE_SIZE can also be a true low size, so an error left by an earlier call must not
    // be mistaken for this one's.
    SetLastError(0);
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE && GetLastError() != 0) return static_cast<int>(GetLastError());

    std::vector<char> window(kSearchWindow + 1);
    // The sum is taken in 64 bits because start plus the key length could wrap in a DWORD.
    while (static_cast<ULONGLONG>(start) + keyLength < size) {
        DWORD length = size - start < kSearchWindow ? size - start : kSearchWindow;
        if (SetFilePointer(file, static_cast<LONG>(start), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != 0)
            return static_cast<int>(GetLastError());
        DWORD read = 0;
        if (!ReadFile(file, window.data(), length, &read, nullptr))
            return static_cast<int>(lastErrorOr(ERROR_READ_FAULT));
        if (read != length) return static_cast<int>(ERROR_HANDLE_EOF);
        window[length] = '\0';
        // memmem works by length, so zero bytes in the file do not end the search as they would
        // with strstr.
        if (const void* at = memmem(window.data(), length, key, keyLength)) {
            *found = start + static_cast<DWORD>(static_cast<const char*>(at) - window.data());
            return 0;
        }
        if (length <= keyLength) break;
        // For a 9-byte key the second window starts at 1015: a key at 1020 is cut by the first
        // window's end at 1023 but lies whole in the second.
        start += length - static_cast<DWORD>(keyLength);  // a key across two windows is found
    }
    return static_cast<int>(ERROR_NOT_FOUND);
}

int parseBasesIndex(LPCWSTR indexFile, BasesIndexEntry* out) {
    if (!indexFile || !out) return static_cast<int>(ERROR_INVALID_PARAMETER);
    zep::UniqueHandle file(CreateFileW(indexFile, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return static_cast<int>(lastErrorOr(ERROR_FILE_NOT_FOUND));

    DWORD section = 0, date = 0, pathKey = 0, nameKey = 0, signKey = 0;
    if (int error = findInFile(file.get(), 0, kSectionMarker, &section)) return error;
    if (int error = findInFile(file.get(), section, kFileDateKey, &date)) return error;
    std::string dateText;
    // sizeof counts the terminator, so -1 gives the key's length and +1 steps over the quote: the
    // date starts 10 bytes after the key's offset.
    if (int error = readAt(file.get(), date + sizeof kFileDateKey - 1 + 1, kDateReadLength, &dateText))
        return error;

    // The searches restart at the marker, so the date may stand before or after the other keys.
    // The path must still precede the first Filename=, and that must precede the first FileSign=,
    // because each value ends at the next key.
    if (int error = findInFile(file.get(), section, kPathKey, &pathKey)) return error;
    if (int error = findInFile(file.get(), section, kFileNameKey, &nameKey)) return error;
    std::string relativePath;
    if (int error = readValue(file.get(), pathKey, sizeof kPathKey - 1, nameKey, &relativePath))
        return error;
    // This key's position marks the end of the file name's value, so an index without it fails the
    // parse.
    if (int error = findInFile(file.get(), section, kSignatureKey, &signKey)) return error;
    std::string fileName;
    if (int error = readValue(file.get(), nameKey, sizeof kFileNameKey - 1, signKey, &fileName))
        return error;

    // The date is day, month, year without separators: 18122026 gives 18, 12 and 2026. Its range
    // is checked in isIndexNewer, not here.
    out->day = digits(dateText, 0, 2);
    out->month = digits(dateText, 2, 2);
    out->year = digits(dateText, 4, 4);
    std::u16string path = zep::AnsiToWide("/" + relativePath + "/" + fileName);
    // Two values of at most 199 bytes and two slashes make 400 bytes, well within the array.
    zep::WideCopy(out->path, kBasesIndexPathLength + 1, path);
    return 0;
}

bool isIndexNewer(const BasesIndexEntry& entry, DWORD installedDate) {
    // The service takes the installed bases' date at local midnight through MakeLocalTime; the
    // same conversion here keeps a daylight-saving difference from making today's bases newer.
    if (entry.year < 1 || entry.year > 9999 || entry.month < 1 || entry.month > 12 || entry.day < 1 ||
        entry.day > 31)
        return false;
    DWORD indexDate = MakeLocalTime(static_cast<WORD>(entry.year), static_cast<WORD>(entry.month),
                                    static_cast<WORD>(entry.day), 0, 0, 0);
    // Equal dates are not newer, so the same day's bases are not fetched again. An installed date
    // of 0 lets through an index date that converts to nonzero.
    return indexDate != 0 && installedDate < indexDate;
}

}  // namespace zep::update
