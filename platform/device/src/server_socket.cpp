#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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
    if (name == nullptr) return std::nullopt;
    return DeviceRoot() + "/.zep/servers/" + name + ".sock";
}

int Listen(const std::string& path) {
    std::string folder = path.substr(0, path.rfind('/'));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    CSocketAddress address(path);
    if (!address.Valid()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A server that still answers keeps its socket; a file nobody listens on is stale.
    int probe = Connect(path);
    if (probe >= 0) {
        ::close(probe);
        errno = EADDRINUSE;
        return -1;
    }
    ::unlink(path.c_str());
    int fd = NewSocket();
    if (fd < 0) return -1;
    // Made 0600 from the start, so no other user ever finds it open.
    mode_t old = ::umask(0177);
    int bound = ::bind(fd, address.Get(), address.Size());
    ::umask(old);
    if (bound != 0 || ::listen(fd, 64) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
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
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return PeerIdentity{credentials.pid, credentials.uid};
}

bool SameUser(const PeerIdentity& peer) { return peer.uid == ::geteuid(); }

bool SendRecord(int fd, const void* bytes, std::size_t length) {
    ssize_t sent;
    do {
        sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(length);
}

ssize_t ReceiveRecord(int fd, void* buffer, std::size_t capacity) {
    ssize_t got;
    do {
        got = ::recv(fd, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace zep::server
