#include "share_modes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "device_internal.h"
#include "zep/shared_file.h"
#include "zep/fileapi.h"
#include "zep/winerror.h"

namespace zep::detail {
namespace {

// Lock bytes sit far beyond any real content, so they never meet a caller's own locks.
constexpr off_t kShareLockBase = 0x7FFFFFFF00000000LL;
// The bytes an open of the common kinds takes lie side by side (a read that shares read and
// write holds kHasRead and kDeniesDelete), so that it takes them in one call.
enum ShareByte : off_t { kHasRead = 0, kDeniesDelete = 1, kHasWrite = 2, kDeniesWrite = 3, kDeniesRead = 4 };
constexpr off_t kShareBytes = 5;

// Threads of this process: shared for the shared read opens, exclusive for the rest. The flock
// on the process's one descriptor does the same between processes; the shared holders of this
// process count themselves, so that the first takes the shared flock and the last gives it back.
std::shared_mutex g_threads;
std::mutex g_lockFileState;  // g_lockFile and g_sharedHolders
int g_sharedHolders = 0;

// The device lock's file stays open for the process (one flock and one unlock per open, no
// open and close); made again for another device, and in a forked child, which must not share
// the parent's open file description and with it the parent's lock.
struct LockFile {
    int fd = -1;
    std::uint32_t generation = 0;
};
LockFile g_lockFile;  // guarded by g_lockFileState
std::once_flag g_forkHandler;

void ForgetLockFileInChild() {
    if (g_lockFile.fd >= 0) ::close(g_lockFile.fd);
    g_lockFile.fd = -1;
    g_sharedHolders = 0;
}

int OpenLockFile();

// Exclusive holders of the device lock count themselves in a word at the start of the lock's
// file, which every process maps: odd while one holds the lock, moved on when it gives it back.
// A shared read open that takes no lock reads the word before its open and after taking its
// share bytes, and goes the locked way when the word was odd or moved: so it never overlaps a
// holder, as if it had held the lock shared. Mappings stay for the process: a reader on another
// thread may still read one when the device changes.
constexpr off_t kSequenceBytes = 4096;
std::atomic<std::atomic<std::uint32_t>*> g_sequence{nullptr};
std::atomic<std::uint32_t> g_sequenceGeneration{~0u};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "shared between processes");

// The process's descriptor of the current device's lock file (caller holds g_lockFileState).
int CurrentLockFile() {
    const std::uint32_t generation = DeviceRootGeneration();
    if (g_lockFile.fd < 0 || g_lockFile.generation != generation) {
        if (g_lockFile.fd >= 0) ::close(g_lockFile.fd);
        // Asking for the layer's folder may set the default root, which moves the generation.
        g_lockFile.fd = OpenLockFile();
        g_lockFile.generation = DeviceRootGeneration();
    }
    return g_lockFile.fd;
}

std::atomic<std::uint32_t>* MapSequence(int fd) {
    // Growing the file is the same for every process that does it; nothing ever shrinks it.
    if (fd < 0 || !SizeSharedFile(fd, kSequenceBytes)) return nullptr;
    void* page = ::mmap(nullptr, kSequenceBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return page == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint32_t>*>(page);
}

// The current device's word (caller holds g_lockFileState); nullptr when it cannot be mapped.
std::atomic<std::uint32_t>* CurrentSequence() {
    const int fd = CurrentLockFile();
    if (g_sequenceGeneration.load(std::memory_order_acquire) != g_lockFile.generation ||
        g_sequence.load(std::memory_order_acquire) == nullptr) {
        g_sequence.store(MapSequence(fd), std::memory_order_release);
        g_sequenceGeneration.store(g_lockFile.generation, std::memory_order_release);
    }
    return g_sequence.load(std::memory_order_acquire);
}

// The same without the process's lock once the word of the current device is mapped.
std::atomic<std::uint32_t>* SequenceForReader() {
    if (g_sequenceGeneration.load(std::memory_order_acquire) == DeviceRootGeneration()) {
        if (auto* word = g_sequence.load(std::memory_order_acquire)) return word;
    }
    std::lock_guard state(g_lockFileState);
    return CurrentSequence();
}

void Flock(int fd, int operation) {
    if (fd < 0) return;
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

int OpenLockFile() {
    std::string path = LayerFolder() + "/share.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ENOENT) {  // the layer's folder was removed: make it again
        ::mkdir(LayerFolder().c_str(), 0700);
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    return fd;
}

// A lock of type on one share byte.
struct flock ShareByteLock(short type, off_t byte) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    return lock;
}

bool OthersHoldRange(int fd, off_t first, off_t count) {
    struct flock probe = ShareByteLock(F_WRLCK, first);
    probe.l_len = count;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

bool OthersHold(int fd, off_t byte) { return OthersHoldRange(fd, byte, 1); }

// Takes this open's locks on the share bytes in wanted (bit i for byte i), one call for each
// run of neighbouring bytes.
void TakeBytes(int fd, unsigned wanted) {
    for (off_t byte = 0; byte < kShareBytes;) {
        if ((wanted & (1u << byte)) == 0) {
            ++byte;
            continue;
        }
        off_t end = byte;
        while (end < kShareBytes && (wanted & (1u << end)) != 0) ++end;
        struct flock lock = ShareByteLock(F_RDLCK, byte);
        lock.l_len = end - byte;
        ::fcntl(fd, F_OFD_SETLK, &lock);
        byte = end;
    }
}

}  // namespace

CDeviceOpenLock::Mode CDeviceOpenLock::ModeFor(DWORD access, DWORD share, DWORD creation) {
    const bool readsOnly = (access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) == 0;
    const bool sharesBoth = (share & FILE_SHARE_READ) != 0 && (share & FILE_SHARE_WRITE) != 0;
    return readsOnly && sharesBoth && creation == OPEN_EXISTING ? Mode::SharedReadOpen : Mode::Exclusive;
}

CDeviceOpenLock::CDeviceOpenLock(Mode mode) : mode_(mode) {
    // The child handler runs with the locks free: a fork from inside the lock is no case here.
    std::call_once(g_forkHandler, [] { ::pthread_atfork(nullptr, nullptr, ForgetLockFileInChild); });
    if (mode_ == Mode::SharedReadOpen) {
        sharedThreads_ = std::shared_lock(g_threads);
        std::lock_guard state(g_lockFileState);
        fd_ = CurrentLockFile();
        if (g_sharedHolders++ == 0) Flock(fd_, LOCK_SH);
        return;
    }
    exclusiveThreads_ = std::unique_lock(g_threads);
    std::lock_guard state(g_lockFileState);
    fd_ = CurrentLockFile();
    if (fd_ < 0) return;  // no lock to hold, so none to count
    sequence_ = CurrentSequence();
    Flock(fd_, LOCK_EX);
    // Odd from here, also when a holder that died left it odd.
    const std::uint32_t before = ReadCount();
    entered_ = before | 1u;
    WriteCount(entered_);
}

// A process that could not map the count (out of memory) still keeps the readers of the others
// right: it reads and writes the word in the file, whose page the mappings share. Entering only
// sets the low bit, and a half-written leaving value is never the one a reader saw before.
std::uint32_t CDeviceOpenLock::ReadCount() const {
    if (sequence_ != nullptr) return sequence_->load(std::memory_order_seq_cst);
    std::uint32_t value = 0;
    return ::pread(fd_, &value, sizeof(value), 0) == sizeof(value) ? value : 0;
}

void CDeviceOpenLock::WriteCount(std::uint32_t value) const {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sequence_ != nullptr) {
        sequence_->store(value, std::memory_order_seq_cst);
    } else {
        // A file too short for the word was never mapped by anybody: nobody reads it.
        std::uint32_t old = 0;
        if (::pread(fd_, &old, sizeof(old), 0) == sizeof(old)) ::pwrite(fd_, &value, sizeof(value), 0);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

CDeviceOpenLock::~CDeviceOpenLock() {
    if (mode_ == Mode::SharedReadOpen) {
        std::lock_guard state(g_lockFileState);
        if (--g_sharedHolders == 0) Flock(fd_, LOCK_UN);
        return;
    }
    if (fd_ < 0) return;
    WriteCount(entered_ + 1);
    Flock(fd_, LOCK_UN);
}

bool CDeviceOpenLock::BeginUnlockedRead(UnlockedRead* read) {
    read->sequence = SequenceForReader();
    if (read->sequence == nullptr) return false;
    read->seen = read->sequence->load(std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return (read->seen & 1u) == 0;
}

bool CDeviceOpenLock::NoHolderSince(const UnlockedRead& read) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return read.sequence->load(std::memory_order_seq_cst) == read.seen;
}

bool CShareModes::Acquire(int fd, DWORD access, DWORD share, bool created) {
    const bool wantsRead = (access & GENERIC_READ) != 0;
    const bool wantsWrite = (access & GENERIC_WRITE) != 0;
    // An open that neither reads nor writes (attribute queries) takes part in no sharing.
    if (!wantsRead && !wantsWrite) return true;
    const bool deniesRead = (share & FILE_SHARE_READ) == 0;
    const bool deniesWrite = (share & FILE_SHARE_WRITE) == 0;
    const bool deniesDelete = (share & FILE_SHARE_DELETE) == 0;

    // Most files have no other open: one look at all the bytes tells, before each is looked at.
    // A file made under the device lock can hold only the bytes of a reader without the lock
    // that found it; that reader sees the lock's count moved and gives them back.
    const bool othersOpen = !created && OthersHoldRange(fd, 0, kShareBytes);
    bool conflict = othersOpen && ((wantsRead && OthersHold(fd, kDeniesRead)) ||
                                   (wantsWrite && OthersHold(fd, kDeniesWrite)) ||
                                   (deniesRead && OthersHold(fd, kHasRead)) ||
                                   (deniesWrite && OthersHold(fd, kHasWrite)));
    if (conflict) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    // A host file system without such locks (some network or FUSE mounts) still opens its
    // files; their opens then take no part in sharing.
    unsigned wanted = 0;
    if (wantsRead) wanted |= 1u << kHasRead;
    if (wantsWrite) wanted |= 1u << kHasWrite;
    if (deniesRead) wanted |= 1u << kDeniesRead;
    if (deniesWrite) wanted |= 1u << kDeniesWrite;
    if (deniesDelete) wanted |= 1u << kDeniesDelete;
    TakeBytes(fd, wanted);
    return true;
}

bool CShareModes::TakeSharedRead(int fd, DWORD share) {
    // Tested before taking, as Acquire does: a reader that fails must leave no bytes for a
    // delete, rename or open to trip over. Only exclusive holders deny reading, and the count
    // catches one that came in after the test.
    if (OthersHold(fd, kDeniesRead)) return false;
    TakeBytes(fd, (1u << kHasRead) | ((share & FILE_SHARE_DELETE) == 0 ? 1u << kDeniesDelete : 0u));
    return true;
}

bool CShareModes::DeleteAllowed(int fd) { return !OthersHold(fd, kDeniesDelete); }

int CShareModes::LockDescriptorFor(int fd, bool readable) {
    if (readable) return fd;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace zep::detail
