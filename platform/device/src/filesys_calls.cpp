// The file API's calls into the file-system server and the word that says when to make them.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "server_protocol.h"
#include "zep/apiset.h"
#include "zep/device.h"
#include "zep/filesys_calls.h"
#include "zep/shared_file.h"
#include "zep/winerror.h"

namespace zep::server {
namespace {

constexpr std::size_t kWordBytes = 4096;

std::string WordPath() { return DeviceRoot() + "/.zep/servers/filesys.hooked"; }

// The word of one device, mapped shared; the mapping stays for the life of the process.
class CHookedWord {
public:
    // The current device's word, nullptr while no server ever made it.
    const std::atomic<DWORD>* Get() {
        std::string root = DeviceRoot();
        std::lock_guard lock(mutex_);
        if (word_ != nullptr && root == root_) return word_;
        word_ = Map(WordPath(), false);
        if (word_ == nullptr) word_ = MakeWord();
        root_ = word_ != nullptr ? root : std::string();
        return word_;
    }

    // No server has run on this device yet: the word is made 0 here, so that every later open
    // still reads one word and the server that starts finds it.
    static const std::atomic<DWORD>* MakeWord() {
        std::string path = WordPath();
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return nullptr;
        ::close(fd);
        return Map(path, false);
    }

    // Also a reader sizes the file: one made where the disk was full may have no room for its
    // page yet, and a touch of such a page ends the process.
    static std::atomic<DWORD>* Map(const std::string& path, bool create) {
        int fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDWR) | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return nullptr;
        if (!SizeSharedFile(fd, kWordBytes)) {
            ::close(fd);
            return nullptr;
        }
        void* view = ::mmap(nullptr, kWordBytes, create ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        return view == MAP_FAILED ? nullptr : static_cast<std::atomic<DWORD>*>(view);
    }

private:
    std::mutex mutex_;
    std::string root_;
    const std::atomic<DWORD>* word_ = nullptr;
};

CHookedWord& Word() {
    static CHookedWord word;
    return word;
}

// One connection of this thread to the file-system server, kept between calls.
class CFileServerLink {
public:
    ~CFileServerLink() { Drop(); }

    // Sends the request and takes its reply (and descriptors); one new connection is tried when
    // the kept one is broken. false when no server answered.
    bool Call(const std::vector<BYTE>& request, Reply* reply, int* fds, int* count) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ >= 0 && owner_ != ::getpid()) {
                // A forked child's copy of its parent's connection: the parent's replies are not ours.
                ::close(fd_);
                fd_ = -1;
            }
            if (fd_ < 0 && !Open()) return false;
            if (SendRecord(fd_, request.data(), request.size())) {
                ssize_t got = ReceiveRecordFrom(pid_, fd_, reply, sizeof(*reply), fds, count);
                if (got == static_cast<ssize_t>(sizeof(*reply))) return true;
                for (int i = 0; i < *count; ++i) ::close(fds[i]);
                *count = 0;
                bool stopped = got < 0 && errno == ETIMEDOUT;
                bool wasFresh = fresh_;
                Drop();
                if (stopped || wasFresh) return false;  // a stopped server may be half way: never again
                continue;
            }
            Drop();
        }
        return false;
    }

private:
    bool Open() {
        auto path = SocketPath(SH_FILESYS_APIS);
        if (!path) return false;
        fd_ = Connect(*path);
        if (fd_ < 0) return false;
        auto peer = Peer(fd_);
        Reply greeting{};
        int fds[2];
        int count = 0;
        if (!peer || !SameUser(*peer) ||
            ReceiveRecordFrom(peer->pid, fd_, &greeting, sizeof(greeting), fds, &count) !=
                static_cast<ssize_t>(sizeof(greeting)) ||
            greeting.status != static_cast<DWORD>(ReplyStatus::Done) ||
            static_cast<pid_t>(greeting.result) != peer->pid) {
            for (int i = 0; i < count; ++i) ::close(fds[i]);
            Drop();
            return false;
        }
        pid_ = peer->pid;
        owner_ = ::getpid();
        fresh_ = true;
        return true;
    }
    void Drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        fresh_ = false;
    }

    int fd_ = -1;
    pid_t pid_ = 0;
    pid_t owner_ = 0;
    bool fresh_ = false;

public:
    void Used() { fresh_ = false; }

    // Takes a record the server sends after a reply, without a request of its own; a link that
    // does not deliver it is dropped, as after a failed call.
    void TakeFollowUp() {
        Reply reply{};
        int fds[2];
        int count = 0;
        ssize_t got = fd_ >= 0 ? ReceiveRecordFrom(pid_, fd_, &reply, sizeof(reply), fds, &count) : -1;
        for (int i = 0; i < count; ++i) ::close(fds[i]);
        if (got != static_cast<ssize_t>(sizeof(reply))) Drop();
    }
};

thread_local CFileServerLink t_link;

std::vector<BYTE> Request(RequestType type, const void* head, std::size_t headBytes, const void* tail,
                          std::size_t tailBytes) {
    std::vector<BYTE> record(sizeof(RequestHeader) + headBytes + tailBytes);
    RequestHeader header{static_cast<DWORD>(type), static_cast<DWORD>(headBytes + tailBytes)};
    std::memcpy(record.data(), &header, sizeof(header));
    if (headBytes != 0) std::memcpy(record.data() + sizeof(header), head, headBytes);
    if (tailBytes != 0) std::memcpy(record.data() + sizeof(header) + headBytes, tail, tailBytes);
    return record;
}

bool CallServer(const std::vector<BYTE>& request, Reply* reply, int* fds, int* count) {
    bool answered = t_link.Call(request, reply, fds, count);
    if (answered) t_link.Used();
    return answered && reply->status == static_cast<DWORD>(ReplyStatus::Done);
}

}  // namespace

bool FileSetHooked() {
    if (ServedApiSet(SH_FILESYS_APIS) != nullptr) return false;
    const std::atomic<DWORD>* word = Word().Get();
    return word != nullptr && word->load(std::memory_order_acquire) != 0;
}

void PublishFileSetHooked(bool hooked) {
    static std::atomic<DWORD>* word = nullptr;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (word == nullptr) word = CHookedWord::Map(WordPath(), true);
    if (word != nullptr) word->store(hooked ? 1u : 0u, std::memory_order_release);
}

std::optional<RemoteOpen> RemoteCreateFile(LPCWSTR name, DWORD access, DWORD share, DWORD creation,
                                           DWORD flags) {
    if (name == nullptr) return std::nullopt;
    std::size_t length = std::char_traits<char16_t>::length(name);
    if ((length + 1) * sizeof(WCHAR) + sizeof(OpenRequestRecord) + sizeof(RequestHeader) > kMaxRequestBytes)
        return std::nullopt;
    OpenRequestRecord open{access, share, creation, flags};
    Reply reply{};
    int fds[2];
    int count = 0;
    if (!CallServer(Request(RequestType::CreateFile, &open, sizeof(open), name, length * sizeof(WCHAR)),
                    &reply, fds, &count)) {
        for (int i = 0; i < count; ++i) ::close(fds[i]);
        return std::nullopt;
    }
    RemoteOpen result;
    result.lastError = reply.lastError;
    if (count >= 1) {
        // An open the server does not keep: it says when it dropped its own copy of the
        // descriptors, which would hold the open's share locks past a close here.
        if (reply.result == 0) t_link.TakeFollowUp();
        result.fd = fds[0];
        result.lockFd = count >= 2 ? fds[1] : fds[0];
        result.serverHandle = reply.result;
    } else if (reply.result != 0) {
        // An open without its descriptors is of no use here: let the server close it.
        RemoteCloseFile(reply.result);
        result.lastError = reply.lastError != 0 ? reply.lastError : ERROR_INVALID_HANDLE;
    }
    return result;
}

std::optional<BOOL> RemoteWriteFile(ULONGLONG serverHandle, const void* buffer, DWORD length, DWORD* written,
                                    const ULONGLONG* offset) {
    DWORD total = 0;
    if (written != nullptr) *written = 0;
    do {
        DWORD chunk = std::min<DWORD>(length - total, kMaxWriteChunk);
        WriteRequestRecord write{serverHandle, offset != nullptr ? *offset + total : 0, offset != nullptr ? 1u : 0u, 0};
        Reply reply{};
        int fds[2];
        int count = 0;
        bool answered = CallServer(Request(RequestType::WriteFile, &write, sizeof(write),
                                           static_cast<const BYTE*>(buffer) + total, chunk),
                                   &reply, fds, &count);
        for (int i = 0; i < count; ++i) ::close(fds[i]);
        if (!answered) {
            if (total == 0) return std::nullopt;
            if (written != nullptr) *written = total;
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
        DWORD done = static_cast<DWORD>(reply.result >> 32);
        total += done;
        if (written != nullptr) *written = total;
        if (static_cast<DWORD>(reply.result) == 0) {
            SetLastError(reply.lastError);
            return FALSE;
        }
        if (done < chunk) break;
    } while (total < length);
    SetLastError(0);
    return TRUE;
}

void RemoteCloseFile(ULONGLONG serverHandle) {
    int saved = errno;
    DWORD error = GetLastError();
    Reply reply{};
    int fds[2];
    int count = 0;
    CallServer(Request(RequestType::CloseFile, &serverHandle, sizeof(serverHandle), nullptr, 0), &reply, fds, &count);
    for (int i = 0; i < count; ++i) ::close(fds[i]);
    SetLastError(error);
    errno = saved;
}

}  // namespace zep::server
