// A server host: serves one API set on the device's socket, one thread for each connected caller.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "caller_identity.h"
#include "server_protocol.h"
#include "zep/apiset.h"
#include "zep/iphook.h"
#include "zep/module.h"
#include "zep/winerror.h"

namespace zep::server {
namespace {

class CDescriptor {
public:
    explicit CDescriptor(int fd) : fd_(fd) {}
    ~CDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool SendReply(int fd, ReplyStatus status, DWORD lastError, ULONGLONG result) {
    Reply reply{static_cast<DWORD>(status), lastError, result};
    return SendRecord(fd, &reply, sizeof(reply));
}

void ServeLoadLibrary(int fd, const BYTE* payload, DWORD length) {
    if (length % sizeof(WCHAR) != 0 || length == 0) {
        SendReply(fd, ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
        return;
    }
    std::u16string name(length / sizeof(WCHAR), u'\0');
    std::memcpy(name.data(), payload, length);
    SetLastError(0);
    HMODULE module = LoadLibraryW(name.c_str());
    DWORD error = module != nullptr ? 0 : GetLastError();
    SendReply(fd, ReplyStatus::Done, error, reinterpret_cast<ULONGLONG>(module));
}

void ServeInjectPacket(DWORD apiSet, int fd, BYTE* payload, DWORD length) {
    if (apiSet != SH_COMM || length < sizeof(PacketRequest)) {
        SendReply(fd, ReplyStatus::BadRequest, ERROR_NOT_SUPPORTED, 0);
        return;
    }
    PacketRequest request;
    std::memcpy(&request, payload, sizeof(request));
    DWORD verdict = FilterIpPacketBytes(payload + sizeof(request), length - sizeof(request),
                                        request.linkHeader != 0, request.direction);
    SendReply(fd, ReplyStatus::Done, 0, verdict);
}

// One caller's connection: its requests one after another, each on behalf of the caller.
void ServeConnection(DWORD apiSet, int rawFd) {
    CDescriptor fd(rawFd);
    auto peer = Peer(fd.get());
    if (!peer || !SameUser(*peer)) {
        SendReply(fd.get(), ReplyStatus::Refused, ERROR_ACCESS_DENIED, 0);
        return;
    }
    if (!SendReply(fd.get(), ReplyStatus::Done, 0, static_cast<ULONGLONG>(::getpid()))) return;
    std::vector<BYTE> buffer(kMaxRequestBytes);
    for (;;) {
        ssize_t got = ReceiveRecord(fd.get(), buffer.data(), buffer.size());
        if (got <= 0) return;
        RequestHeader header;
        if (static_cast<std::size_t>(got) < sizeof(header)) return;
        std::memcpy(&header, buffer.data(), sizeof(header));
        if (header.length != static_cast<std::size_t>(got) - sizeof(header)) {
            SendReply(fd.get(), ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
            continue;
        }
        CCallerScope caller(peer->pid);
        BYTE* payload = buffer.data() + sizeof(header);
        switch (static_cast<RequestType>(header.type)) {
            case RequestType::LoadLibrary: ServeLoadLibrary(fd.get(), payload, header.length); break;
            case RequestType::InjectPacket: ServeInjectPacket(apiSet, fd.get(), payload, header.length); break;
            default: SendReply(fd.get(), ReplyStatus::BadRequest, ERROR_NOT_SUPPORTED, 0); break;
        }
    }
}

}  // namespace
}  // namespace zep::server

namespace zep {

bool RunServerHost(DWORD apiSet, void (*ready)()) {
    using namespace zep::server;
    auto path = SocketPath(apiSet);
    if (!path) {
        std::fprintf(stderr, "no host serves API set %u\n", apiSet);
        return false;
    }
    // The stop signals are taken from a descriptor, in this thread only.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    CDescriptor signals(::signalfd(-1, &stops, SFD_CLOEXEC));
    ServeApiSet(apiSet);
    if (apiSet == SH_COMM) RegisterIpDevice();
    CDescriptor listener(Listen(*path));
    if (listener.get() < 0) {
        std::fprintf(stderr, "cannot serve %s: %s\n", path->c_str(),
                     errno == EADDRINUSE ? "a server of this device runs already" : std::strerror(errno));
        return false;
    }
    if (ready != nullptr) ready();
    for (;;) {
        pollfd fds[2] = {{listener.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        try {
            std::thread(ServeConnection, apiSet, client).detach();
        } catch (...) {
            ::close(client);
        }
    }
    ::unlink(path->c_str());
    return true;
}

}  // namespace zep
