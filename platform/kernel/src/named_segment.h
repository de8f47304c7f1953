// Internal: one named kernel object of the device as the host keeps it.
//
// Every named object is a file "<encoded name>" in the device's "\.zep\objects" folder (0700,
// files 0600): a 4096-byte header page (kind, name, futex words) followed by the data of a file
// mapping. Every process that holds a handle keeps its own descriptor of the file with a shared
// flock on it; the kernel drops that lock when the process dies. Create, open and last close
// run under the namespace lock (an exclusive flock on "\.zep\objects\.lock"): a closer that can
// upgrade to an exclusive lock is the last holder and removes the file, and an opener that finds
// a file nobody holds (all holders died) treats the name as free. So a closing holder and a new
// opener never split one name into two objects.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "sync_waitable.h"
#include "zep/wintypes.h"

namespace zep {

enum class NamedKind : std::uint32_t { Event = 1, Mutex = 2, Mapping = 3 };

inline constexpr std::uint64_t kSegmentHeaderBytes = 4096;

struct NamedObjectHeader {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint64_t dataSize;
    std::uint32_t nameLength;
    std::uint32_t reserved;
    char16_t name[MAX_PATH];
    SyncWords words;
};
// Shared by every process that holds the object: the layout is pinned, and the futex words must
// be plain lock-free 32-bit words (64-bit for the mutex owner) in every build.
static_assert(sizeof(NamedObjectHeader) == 576 && sizeof(NamedObjectHeader) <= kSegmentHeaderBytes);
static_assert(offsetof(NamedObjectHeader, magic) == 0 && offsetof(NamedObjectHeader, kind) == 4 &&
              offsetof(NamedObjectHeader, dataSize) == 8 && offsetof(NamedObjectHeader, nameLength) == 16 &&
              offsetof(NamedObjectHeader, reserved) == 20 && offsetof(NamedObjectHeader, name) == 24 &&
              offsetof(NamedObjectHeader, words) == 544);
static_assert(offsetof(SyncWords, change) == 0 && offsetof(SyncWords, signaled) == 8 &&
              offsetof(SyncWords, manualReset) == 12 && offsetof(SyncWords, owner) == 16 &&
              offsetof(SyncWords, recursion) == 24 && offsetof(ChangeWord, value) == 0 &&
              offsetof(ChangeWord, sleepers) == 4);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4 &&
              alignof(std::atomic<std::uint32_t>) == 4);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && sizeof(std::atomic<std::uint64_t>) == 8 &&
              alignof(std::atomic<std::uint64_t>) == 8);
static_assert(std::is_standard_layout_v<NamedObjectHeader>);

class CObjectNamespace;

class CNamedSegment {
public:
    using Initializer = void (*)(NamedObjectHeader& header, const void* context);

    // Creates (create) or opens the named object; *created tells which. A create of an existing
    // object keeps its state; a name that names an object of another kind fails with
    // ERROR_INVALID_HANDLE, an open of a missing name with ERROR_FILE_NOT_FOUND. The initializer
    // runs under the namespace lock on a new object's zero-filled header.
    static std::shared_ptr<CNamedSegment> Open(std::u16string_view name, NamedKind kind, bool create,
                                               std::uint64_t dataSize, Initializer init,
                                               const void* context, bool* created);
    // An unnamed mapping's memory (header page and data), in this process only.
    static std::shared_ptr<CNamedSegment> Anonymous(std::uint64_t dataSize);

    ~CNamedSegment();
    CNamedSegment(const CNamedSegment&) = delete;
    CNamedSegment& operator=(const CNamedSegment&) = delete;

    NamedObjectHeader* Header() const { return header_; }
    int Fd() const { return fd_; }
    std::uint64_t DataSize() const { return header_->dataSize; }
    // The device's generation word for waits on several named objects.
    ChangeWord* Generation() const;

    CNamedSegment(std::shared_ptr<CObjectNamespace> ns, std::string path, int fd,
                  NamedObjectHeader* header);

private:
    std::shared_ptr<CObjectNamespace> ns_;
    std::string path_;
    int fd_ = -1;
    NamedObjectHeader* header_ = nullptr;
    // The process that opened fd_. A child forked without exec shares its parent's open file
    // description and with it the parent's flock, so its close can never tell whether it is the
    // last holder: it only closes, and never removes the name.
    pid_t opener_ = 0;
};

// The host file name of an object name: letters, digits, '_' and '-' stay, every other UTF-16
// unit becomes "%XXXX", so no name can climb out of the folder or hide as a dot file.
std::string EncodeObjectName(std::u16string_view name);

}  // namespace zep
