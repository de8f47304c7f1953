/*
 * Decides from the first 64 bytes of a file whether it is worth a scan. LoadPatterns parses the
 * tag stream of a bases file into a new list and swaps it in as a whole; MatchFilePatterns takes a
 * reference to the current list and compares the file's head with it. The built-in test prefix is
 * checked as well, so matching works before any list is loaded.
 */
#include "file_patterns.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "zep/engine/bases_file.h"
#include "zep/engine/io_object.h"
#include "zep/fileapi.h"

namespace zton {
namespace {

// Guards the pointer g_current only: a list is not changed once published, so matching needs no
// lock.
std::mutex g_patternLock;
std::shared_ptr<const PatternList> g_current;

// The first 16 bytes of the standard anti-virus test file.
constexpr std::uint8_t kTestPrefix[16] = {'X', '5', 'O', '!', 'P', '%', '@', 'A',
                                          'P', '[', '4', '\\', 'P', 'Z', 'X', '5'};

// The bases file opened for reading without sharing, so that no update rewrites it meanwhile.
class CExclusiveFile : public FileIoObject {
public:
    int OpenExclusive(LPCWSTR path) { return OpenWith(path, GENERIC_READ, OPEN_EXISTING, 0, 0); }
};

// Reads n bytes of the tag stream; false on a short stream or read error.
bool Take(CBasesStreamReader& reader, std::uint8_t* bytes, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (reader.Next(&bytes[i]) != 0) return false;
    return true;
}

// Skips a count byte and that many bytes. The buffer holds the largest count a byte can give, 255.
bool SkipCounted(CBasesStreamReader& reader, unsigned maximum) {
    std::uint8_t count = 0;
    std::uint8_t bytes[255];
    return Take(reader, &count, 1) && count <= maximum && Take(reader, bytes, count);
}

}  // namespace

bool LoadPatternFile(PatternList& list, LPCWSTR path) {
    CExclusiveFile file;
    if (file.OpenExclusive(path) != 0) return false;
    // The stream ends at the data end: the checksum byte and the trailer are no tags.
    DWORD dataSize = 0;
    if (GetBasesDataSize(&file, &dataSize) != 0 || dataSize <= BASES_HEADER_SIZE) return false;
    CBasesStreamReader reader(&file, dataSize - 1);
    for (;;) {
        std::uint8_t tag = 0;
        if (!Take(reader, &tag, 1)) return false;  // also the end of the stream before tag 12
        std::uint8_t skipped[2];
        // The stream has no general length field, so each value must be skipped by its exact size,
        // or its bytes would be read as tags. For the same reason an unknown tag ends the load.
        switch (tag) {
            case BASES_TAG_END_OF_RECORD: break;
            case BASES_TAG_NAME:
                if (!SkipCounted(reader, BASES_MAX_NAME)) return false;
                break;
            case BASES_TAG_SIGNATURE:
                if (!SkipCounted(reader, BASES_MAX_SIGNATURE)) return false;
                break;
            case BASES_TAG_OPTION1:
            case BASES_TAG_OPTION2:
                if (!Take(reader, skipped, 1)) return false;
                break;
            case BASES_TAG_MIN_OFFSET:
            case BASES_TAG_MAX_OFFSET:
            case BASES_TAG_GROUP:
                if (!Take(reader, skipped, 2)) return false;
                break;
            case BASES_TAG_END_OF_BASES: return true;
            case BASES_TAG_FILE_TYPE: {
                std::uint8_t head[3];  // type, offset, count
                // The count is checked before it sets how many bytes go into the fixed array.
                if (!Take(reader, head, 3) || head[2] > BASES_MAX_PATTERN) return false;
                FilePattern pattern{};
                // The offset byte is signed: 0xFF becomes -1, and MatchFileHead passes over
                // negative offsets.
                pattern.offset = static_cast<std::int8_t>(head[1]);
                pattern.length = head[2];
                if (!Take(reader, pattern.bytes, pattern.length)) return false;
                list.patterns.insert(list.patterns.begin(), pattern);
                break;
            }
            default: return false;
        }
    }
}

bool LoadPatterns(LPCWSTR path) {
    try {
        auto list = std::make_shared<PatternList>();
        if (!LoadPatternFile(*list, path)) return false;
        // Declared outside the locked block so that, if this is the last reference, the old list
        // is freed after the lock is released.
        std::shared_ptr<const PatternList> previous;
        {
            std::lock_guard lock(g_patternLock);
            previous = std::exchange(g_current, std::move(list));
        }
        return true;  // the previous list goes with its last user
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::shared_ptr<const PatternList> CurrentPatterns() {
    std::lock_guard lock(g_patternLock);
    return g_current;
}

bool MatchFileHead(const PatternList* list, const std::uint8_t (&head)[64]) {
    if (list != nullptr) {
        for (const FilePattern& pattern : list->patterns) {
            // The sum is computed as int and cannot wrap: offset 56 with length 8 ends at 64 and
            // is compared, offset 60 ends at 68 and is skipped. A pattern of length 0 matches
            // every head.
            if (pattern.offset < 0 || pattern.offset + pattern.length > 64) continue;
            if (std::memcmp(head + pattern.offset, pattern.bytes, pattern.length) == 0) return true;
        }
    }
    // The last start is 48 because 48 + 16 = 64, the end of the head.
    for (int offset = 0; offset <= 48; ++offset)
        if (std::memcmp(head + offset, kTestPrefix, sizeof(kTestPrefix)) == 0) return true;
    return false;
}

bool MatchFilePatterns(LPCWSTR path) {
    // This reference keeps the list alive even if LoadPatterns replaces it during the read.
    auto list = CurrentPatterns();
    zep::UniqueHandle file(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    std::uint8_t head[64];
    DWORD read = 0;
    // A file shorter than 64 bytes counts as no match, as does one that cannot be opened or read.
    if (!ReadFile(file.get(), head, sizeof(head), &read, nullptr) || read < sizeof(head)) return false;
    return MatchFileHead(list.get(), head);
}

}  // namespace zton
