/*
 * Keeps each named object as a file in a folder of the device, and uses flock to tell whether a
 * name is still in use. Opening finds or creates the file under the folder's namespace lock, maps
 * its header and leaves a shared lock on the descriptor for as long as the segment lives. The
 * destructor takes the same namespace lock and unlinks the file if nobody else holds it. Unnamed
 * segments use the same layout in a memfd, without folder or locks.
 */
#include "named_segment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "zep/device.h"
#include "zep/shared_file.h"
#include "zep/winerror.h"

namespace zep {

namespace {

constexpr std::uint32_t kHeaderMagic = 0x4A424F5Au;  // "ZOBJ"
// Stays below the 255-byte file name limit usual on Linux file systems.
constexpr std::size_t kMaxHostName = 200;
constexpr std::uint64_t kMaxDataSize = 1ull << 32;

DWORD LastErrorFromErrno() { return Win32ErrorFromErrno(errno); }

void MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
}

// Holds the device's namespace lock for one create, open or last close.
class CNamespaceLock {
public:
    // Each instance opens the lock file anew, and flock belongs to the open file description, so
    // this excludes other threads of the process as well as other processes.
    explicit CNamespaceLock(const std::string& folder) {
        fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~CNamespaceLock() {
        if (fd_ >= 0) ::close(fd_);  // drops the lock
    }
    bool Held() const { return fd_ >= 0; }
    CNamespaceLock(const CNamespaceLock&) = delete;
    CNamespaceLock& operator=(const CNamespaceLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

// The named-object folder of one device and its generation word.
class CObjectNamespace {
public:
    static std::shared_ptr<CObjectNamespace> ForCurrentDevice() {
        std::string root = DeviceRoot();
        static std::mutex cacheMutex;
        // Weak entries let the namespace of a device that is no longer current go away with its
        // last segment, yet be shared again if that device returns while segments still hold it.
        static auto* cache = new std::map<std::string, std::weak_ptr<CObjectNamespace>>;
        // The current device's namespace stays open between objects, so that a name created and
        // closed again and again does not set the folder up each time.
        static auto* current = new std::shared_ptr<CObjectNamespace>;
        std::lock_guard lock(cacheMutex);
        if (*current && (*current)->root_ == root) return *current;
        auto found = (*cache)[root].lock();
        if (!found) {
            found = std::make_shared<CObjectNamespace>(root);
            // A null generation_ is how the constructor reports failure, with the last error
            // already set. Nothing is cached then, so the next call tries again.
            if (!found->generation_) return nullptr;
            (*cache)[root] = found;
        }
        *current = found;
        return found;
    }

    explicit CObjectNamespace(const std::string& root) : root_(root), folder_(root + "/.zep/objects") {
        MakePrivateFolder(root + "/.zep");
        MakePrivateFolder(folder_);
        int fd = ::open((folder_ + "/.generation").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                        0600);
        if (fd < 0) {
            SetLastError(LastErrorFromErrno());
            return;
        }
        // The page must be backed by the file before it is mapped, as touching a mapping past the
        // end of its file raises SIGBUS.
        if (!SizeSharedFile(fd, 4096)) {
            // Reads errno before close, which could change it.
            SetLastError(LastErrorFromErrno());
            ::close(fd);
            return;
        }
        void* view = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (view == MAP_FAILED) {
            SetLastError(LastErrorFromErrno());
            return;
        }
        generation_ = static_cast<ChangeWord*>(view);
    }
    ~CObjectNamespace() {
        if (generation_) ::munmap(generation_, 4096);
    }
    CObjectNamespace(const CObjectNamespace&) = delete;
    CObjectNamespace& operator=(const CObjectNamespace&) = delete;

    const std::string& Folder() const { return folder_; }
    ChangeWord* Generation() const { return generation_; }

private:
    std::string root_;
    std::string folder_;
    ChangeWord* generation_ = nullptr;
};

// Letters, digits, '_' and '-' stay; any other unit becomes '%' and four hex digits, so "a\b"
// gives "a%005Cb". As '%', '/' and '.' are escaped too, different short names never meet, and no
// name can leave the folder or hit .lock or .generation.
std::string EncodeObjectName(std::u16string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'_' || c == u'-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(c >> shift) & 0xF]);
        }
    }
    if (out.size() > kMaxHostName) {
        // Too long for a host file name: a prefix and a hash of the whole name; the header keeps
        // the full name, so a collision is refused rather than shared.
        std::uint64_t hash = 1469598103934665603ull;
        for (char16_t c : name) hash = (hash ^ c) * 1099511628211ull;
        // 183 characters, '~' and 16 hex digits make exactly 200. Since '~' is otherwise escaped,
        // a shortened name cannot equal an unshortened one.
        out.resize(kMaxHostName - 17);
        out.push_back('~');
        for (int shift = 60; shift >= 0; shift -= 4) out.push_back(hex[(hash >> shift) & 0xF]);
    }
    return out;
}

namespace {

NamedObjectHeader* MapHeader(int fd) {
    void* view = ::mmap(nullptr, kSegmentHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : static_cast<NamedObjectHeader*>(view);
}

// Gives a file that nobody holds a fresh, zero-filled header and data of the asked size.
NamedObjectHeader* InitializeFile(int fd, std::u16string_view name, NamedKind kind,
                                  std::uint64_t dataSize, CNamedSegment::Initializer init,
                                  const void* context) {
    // Rounds up to whole 4096-byte pages: 5000 becomes 8192, 4096 stays, 0 stays 0. The header
    // records the exact size asked for.
    std::uint64_t dataBytes = (dataSize + 4095) & ~std::uint64_t{4095};
    // Cutting to zero first discards what dead holders left, so the regrown file reads as zeros.
    if (::ftruncate(fd, 0) != 0 || !SizeSharedFile(fd, static_cast<off_t>(kSegmentHeaderBytes + dataBytes)) ||
        ::fchmod(fd, 0600) != 0) {
        // EFBIG is caught here because the general table would turn it into
        // ERROR_HANDLE_DISK_FULL.
        SetLastError(errno == EFBIG || errno == ENOSPC ? ERROR_DISK_FULL : LastErrorFromErrno());
        return nullptr;
    }
    NamedObjectHeader* header = MapHeader(fd);
    if (!header) {
        SetLastError(LastErrorFromErrno());
        return nullptr;
    }
    header->kind = static_cast<std::uint32_t>(kind);
    header->dataSize = dataSize;
    header->nameLength = static_cast<std::uint32_t>(name.size());
    // Stored without a terminator; nameLength gives its end. Open has already limited the name to
    // fewer than MAX_PATH units.
    std::memcpy(header->name, name.data(), name.size() * sizeof(char16_t));
    if (init) init(*header, context);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Written last, after the fence, so a header showing the magic has its fields and the
    // initializer's work behind it.
    header->magic = kHeaderMagic;
    return header;
}

// Tells whether path still names the file behind fd; lstat keeps a symbolic link put there from
// being followed.
bool SameFile(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

std::shared_ptr<CNamedSegment> CNamedSegment::Open(std::u16string_view name, NamedKind kind,
                                                   bool create, std::uint64_t dataSize,
                                                   Initializer init, const void* context,
                                                   bool* created) {
    *created = false;
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    if (dataSize > kMaxDataSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto ns = CObjectNamespace::ForCurrentDevice();
    if (!ns) return nullptr;
    // Held until return, so that lookup, setup and taking the shared lock are one step to others.
    // Otherwise a last closer could unlink the file between our open and our flock, leaving us
    // with an object no one else can find.
    CNamespaceLock lock(ns->Folder());
    if (!lock.Held()) {
        SetLastError(LastErrorFromErrno());
        return nullptr;
    }
    std::string path = ns->Folder() + "/" + EncodeObjectName(name);

    // Tried without O_CREAT first, to tell a file that exists from one this call must create.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    bool fresh = false;
    if (fd < 0) {
        if (errno != ENOENT) {
            SetLastError(LastErrorFromErrno());
            return nullptr;
        }
        if (!create) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            SetLastError(LastErrorFromErrno());
            return nullptr;
        }
        fresh = true;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Every holder of this object died: the name is free.
        if (!create) {
            ::unlink(path.c_str());
            ::close(fd);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // The leftover file is reused in place and reported as created. The exclusive lock proves
        // it free, since each live holder keeps a shared one.
        fresh = true;
    }

    NamedObjectHeader* header = nullptr;
    if (fresh) {
        header = InitializeFile(fd, name, kind, dataSize, init, context);
        if (!header) {
            ::unlink(path.c_str());
            ::close(fd);
            return nullptr;
        }
    } else {
        header = MapHeader(fd);
        if (!header) {
            SetLastError(LastErrorFromErrno());
            ::close(fd);
            return nullptr;
        }
        // The full name is compared because two long names may share one shortened file name.
        bool sameName = header->nameLength == name.size() &&
                        std::memcmp(header->name, name.data(), name.size() * sizeof(char16_t)) == 0;
        // A name already used by another kind of object fails with ERROR_INVALID_HANDLE, as in
        // Win32. For a match, dataSize and init are ignored.
        if (header->magic != kHeaderMagic || header->kind != static_cast<std::uint32_t>(kind) ||
            !sameName) {
            ::munmap(header, kSegmentHeaderBytes);
            ::close(fd);
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    // Our shared lock marks us as a holder (a fresh file's exclusive lock converts to it).
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    *created = fresh;
    return std::make_shared<CNamedSegment>(std::move(ns), std::move(path), fd, header);
}

std::shared_ptr<CNamedSegment> CNamedSegment::Anonymous(std::uint64_t dataSize) {
    if (dataSize > kMaxDataSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The kernel frees a memfd once its last descriptor and mapping are gone, so there is nothing
    // to unlink.
    int fd = ::memfd_create("zep-mapping", MFD_CLOEXEC);
    if (fd < 0) {
        SetLastError(LastErrorFromErrno());
        return nullptr;
    }
    NamedObjectHeader* header = InitializeFile(fd, u"", NamedKind::Mapping, dataSize, nullptr, nullptr);
    if (!header) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<CNamedSegment>(nullptr, std::string(), fd, header);
}

CNamedSegment::CNamedSegment(std::shared_ptr<CObjectNamespace> ns, std::string path, int fd,
                             NamedObjectHeader* header)
    : ns_(std::move(ns)), path_(std::move(path)), fd_(fd), header_(header), opener_(::getpid()) {}

CNamedSegment::~CNamedSegment() {
    ::munmap(header_, kSegmentHeaderBytes);
    // After a fork the child shares the parent's file description and thus its lock; trying for
    // the exclusive lock there could succeed and remove a name the parent still uses. Such a copy
    // only closes its descriptor, as do unnamed segments.
    if (!ns_ || opener_ != ::getpid()) {
        ::close(fd_);
        return;
    }
    CNamespaceLock lock(ns_->Folder());
    // The last holder is the one that can take the lock exclusively; it removes the name.
    if (lock.Held() && ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && SameFile(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_);
}

// Named objects use the word mapped from their device's folder, which other processes share;
// unnamed ones use this process's own.
ChangeWord* CNamedSegment::Generation() const {
    return ns_ ? ns_->Generation() : ProcessGeneration();
}

}  // namespace zep
