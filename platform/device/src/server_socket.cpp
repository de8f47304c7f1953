/*
 * Carries whole records, and up to two open descriptors with them, between clients and a server
 * host over Unix sockets. A server calls Listen, which takes a lock for its set before it replaces
 * the socket file; a client calls Connect with the same SocketPath. The send and receive calls go
 * on after interrupting signals and rely on the socket type to keep each record in one piece. A
 * client that must not hang on a dead server uses ReceiveRecordFrom, which looks at the server's
 * state in /proc while it waits. Failures are reported through errno, so the clean-up paths save
 * it around close.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server_protocol.h"
#include "zep/apiset.h"
#include "zep/device.h"

namespace zep::server {
namespace {

// A socket path longer than sun_path is reached through a descriptor of its folder.
class CSocketAddress {
public:
    explicit CSocketAddress(const std::string& path) {
        std::memset(&address_, 0, sizeof(address_));
        address_.sun_family = AF_UNIX;
        std::string target = path;
        // The terminator needs a place too, hence >=: with Linux's 108 bytes, a path of 107
        // characters fits and one of 108 takes the detour. A long path ending in /filesys.sock
        // then becomes, with descriptor 7, /proc/self/fd/7/filesys.sock, which is 28 characters.
        if (target.size() >= sizeof(address_.sun_path)) {
            auto slash = path.rfind('/');
            folderFd_ = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folderFd_ < 0) return;
            target = "/proc/self/fd/" + std::to_string(folderFd_) + path.substr(slash);
            if (target.size() >= sizeof(address_.sun_path)) return;
        }
        std::memcpy(address_.sun_path, target.c_str(), target.size() + 1);
        valid_ = true;
    }
    ~CSocketAddress() {
        // The folder's descriptor has to stay open until bind or connect has used the address,
        // because the short path leads through it.
        if (folderFd_ >= 0) ::close(folderFd_);
    }
    CSocketAddress(const CSocketAddress&) = delete;
    CSocketAddress& operator=(const CSocketAddress&) = delete;

    bool Valid() const { return valid_; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Size() const { return sizeof(address_); }

private:
    sockaddr_un address_;
    int folderFd_ = -1;
    bool valid_ = false;
};

int NewSocket() { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0); }

}  // namespace

std::optional<std::string> SocketPath(DWORD apiSet) {
    const char* name = nullptr;
    if (apiSet == SH_FILESYS_APIS) name = "filesys";
    if (apiSet == SH_COMM) name = "devmgr";
    // An added set needs its name here. Listen cuts five characters off the end of the path, so
    // the suffix must keep that length.
    if (name == nullptr) return std::nullopt;
    return DeviceRoot() + "/.zep/servers/" + name + ".sock";
}

int Listen(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/'));
    // Makes the last folder only; a missing parent fails with ENOENT. A folder that exists already
    // is fine and keeps its mode.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    CSocketAddress address(path);
    if (!address.Valid()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // One server of a set per device: it holds the set's lock for its whole life, so a socket
    // file found by the holder of the lock is stale.
    std::string lock = path.substr(0, path.size() - 5) + ".lock";
    // filesys.sock is guarded by filesys.lock. O_CLOEXEC matters here: a program started by the
    // server would otherwise inherit the descriptor and keep the lock after the server has ended.
    // O_NOFOLLOW makes the open fail if the name is a symbolic link.
    int lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return -1;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        // Set after the close, which may change errno. RunServerHost words its message by this
        // value.
        errno = EADDRINUSE;
        return -1;
    }
    ::unlink(path.c_str());
    int fd = NewSocket();
    if (fd < 0) return -1;
    // Made 0600 from the start, so no other user ever finds it open.
    mode_t old = ::umask(0177);
    // The socket file gets 0777 less the umask, and 0777 & ~0177 is 0600. The umask belongs to the
    // whole process, so it is changed just around this call.
    int bound = ::bind(fd, address.Get(), address.Size());
    ::umask(old);
    if (bound != 0 || ::listen(fd, 64) != 0) {
        int saved = errno;
        ::close(fd);
        ::close(lockFd);
        errno = saved;
        return -1;
    }
    // The lock stays held (its descriptor open) until the process ends.
    return fd;
}

int Connect(const std::string& path) {
    CSocketAddress address(path);
    if (!address.Valid()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = NewSocket();
    if (fd < 0) return -1;
    int done;
    do {
        done = ::connect(fd, address.Get(), address.Size());
    } while (done != 0 && errno == EINTR);
    if (done != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::optional<PeerIdentity> Peer(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // The kernel recorded these credentials when the connection was made; the peer does not send
    // them and cannot choose them.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return PeerIdentity{credentials.pid, credentials.uid};
}

bool SameUser(const PeerIdentity& peer) { return peer.uid == ::geteuid(); }

bool SendRecord(int fd, const void* bytes, std::size_t length) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it, SIGPIPE
        // would by default end the process.
        sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(length);
}

ssize_t ReceiveRecord(int fd, void* buffer, std::size_t capacity) {
    ssize_t got;
    do {
        // One call takes one record. What does not fit in capacity is dropped, not kept for the
        // next call.
        got = ::recv(fd, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace zep::server

namespace zep::server {

bool SendRecordWithFds(int fd, const void* bytes, std::size_t length, const int* fds, int count) {
    if (count <= 0) return SendRecord(fd, bytes, length);
    iovec part{const_cast<void*>(bytes), length};
    // Room for two descriptors, so count must not exceed 2. The alignment is needed because the
    // buffer is accessed as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN is the header and data without the padding at the end, CMSG_SPACE includes it: for
    // one descriptor on 64-bit Linux, 20 and 24.
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    ssize_t sent;
    do {
        sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(length);
}

namespace {

// A stopped ('T', 't') or vanished server will not answer.
bool ServerRuns(pid_t server) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(server));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // The program's name stands in parentheses and may itself contain one, so the search is for
    // the last: in "812 (a) b) S 1" it finds the one before " S", and end[2] is the state.
    const char* end = std::strrchr(text, ')');
    if (end == nullptr || end[1] == '\0') return false;
    char state = end[2];
    return state != 'T' && state != 't' && state != 'Z' && state != 'X';
}

}  // namespace

// There is no overall time limit: a server that runs but is slow is waited for. The descriptors
// returned in fds belong to the caller, who must close them.
ssize_t ReceiveRecordFrom(pid_t server, int fd, void* buffer, std::size_t capacity, int* fds, int* count) {
    *count = 0;
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        int ready = ::poll(&wait, 1, 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready > 0) break;
        // Asked only after a second without data, so a prompt answer costs no look into /proc.
        if (!ServerRuns(server)) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
    iovec part{buffer, capacity};
    // Zeroed so that after a failed recvmsg the loop below sees an empty header and collects no
    // descriptors.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t got;
    do {
        got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The header's length covers itself and the data: on 64-bit Linux, 24 bytes less 16 leave
        // 8, which is two descriptors.
        int n = static_cast<int>((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (*count < 2) fds[(*count)++] = received;
            else ::close(received);
        }
    }
    // MSG_CTRUNC means that some control data was lost. A record with part of its descriptors is
    // of no use, so those that arrived are closed and the caller sees 0, as for a closed peer.
    if (got < 0 || (message.msg_flags & MSG_CTRUNC) != 0) {
        for (int i = 0; i < *count; ++i) ::close(fds[i]);
        *count = 0;
        return got < 0 ? -1 : 0;
    }
    return got;
}

}  // namespace zep::server
