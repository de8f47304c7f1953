// The client side of the server hosts: which process serves a set, and calls into it.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "server_protocol.h"
#include "zep/apiset.h"
#include "zep/module.h"
#include "zep/winerror.h"

namespace zep::server {
namespace {

HANDLE ProcessValue(ULONGLONG pid) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pid)); }

// One connection to a server, greeted and checked: it runs as the device's user and accepts us.
class CServerConnection {
public:
    explicit CServerConnection(DWORD apiSet) {
        auto path = SocketPath(apiSet);
        if (!path) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return;
        }
        fd_ = Connect(*path);
        if (fd_ < 0) {
            SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_NOT_READY);
            return;
        }
        auto peer = Peer(fd_);
        if (!peer || !SameUser(*peer)) {
            Fail(ERROR_ACCESS_DENIED);
            return;
        }
        Reply greeting;
        if (!Receive(&greeting)) return;
        if (greeting.status != static_cast<DWORD>(ReplyStatus::Done)) {
            Fail(ERROR_ACCESS_DENIED);
            return;
        }
        pid_ = static_cast<pid_t>(greeting.result);
        if (pid_ != peer->pid) Fail(ERROR_ACCESS_DENIED);
    }
    ~CServerConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    CServerConnection(const CServerConnection&) = delete;
    CServerConnection& operator=(const CServerConnection&) = delete;

    bool Connected() const { return fd_ >= 0; }
    pid_t Pid() const { return pid_; }

    // Sends a request and waits for its reply; false with the last error set when the server
    // refused it or is gone.
    bool Call(RequestType type, const void* payload, std::size_t length, Reply* reply) {
        if (length + sizeof(RequestHeader) > kMaxRequestBytes) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        std::vector<BYTE> record(sizeof(RequestHeader) + length);
        RequestHeader header{static_cast<DWORD>(type), static_cast<DWORD>(length)};
        std::memcpy(record.data(), &header, sizeof(header));
        if (length != 0) std::memcpy(record.data() + sizeof(header), payload, length);
        if (!SendRecord(fd_, record.data(), record.size())) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        if (!Receive(reply)) return false;
        if (reply->status != static_cast<DWORD>(ReplyStatus::Done)) {
            SetLastError(reply->lastError != 0 ? reply->lastError : ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }

private:
    // A server that died closes the socket: the wait ends at once.
    bool Receive(Reply* reply) {
        ssize_t got = ReceiveRecord(fd_, reply, sizeof(*reply));
        if (got != static_cast<ssize_t>(sizeof(*reply))) {
            Fail(ERROR_BROKEN_PIPE);
            return false;
        }
        return true;
    }
    void Fail(DWORD error) {
        ::close(fd_);
        fd_ = -1;
        SetLastError(error);
    }

    int fd_ = -1;
    pid_t pid_ = 0;
};

constexpr DWORD kServedSets[] = {SH_FILESYS_APIS, SH_COMM};

}  // namespace
}  // namespace zep::server

namespace zep {

HANDLE ApiSetServerProcess(DWORD apiSet) {
    try {
        server::CServerConnection connection(apiSet);
        return connection.Connected() ? server::ProcessValue(connection.Pid()) : nullptr;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

bool InjectPacketIntoServer(const void* bytes, DWORD length, DWORD direction, bool linkHeader,
                            DWORD* verdict) {
    try {
        server::CServerConnection connection(SH_COMM);
        if (!connection.Connected()) return false;
        std::vector<BYTE> payload(sizeof(server::PacketRequest) + length);
        server::PacketRequest request{direction, linkHeader ? 1u : 0u};
        std::memcpy(payload.data(), &request, sizeof(request));
        if (length != 0) std::memcpy(payload.data() + sizeof(request), bytes, length);
        server::Reply reply;
        if (!connection.Call(server::RequestType::InjectPacket, payload.data(), payload.size(), &reply))
            return false;
        *verdict = static_cast<DWORD>(reply.result);
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

}  // namespace zep

extern "C" DWORD PerformCallBack4(CALLBACKINFO* info, LPVOID, LPVOID, LPVOID) {
    using namespace zep::server;
    if (info == nullptr || info->pvArg0 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (info->pfn != reinterpret_cast<FARPROC>(&LoadLibraryW)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    try {
        std::u16string name(static_cast<LPCWSTR>(info->pvArg0));
        DWORD notFound = ERROR_INVALID_HANDLE;
        for (DWORD apiSet : kServedSets) {
            CServerConnection connection(apiSet);
            // A server that refuses us may be the one meant: say so rather than "no such server".
            if (!connection.Connected() && GetLastError() == ERROR_ACCESS_DENIED) notFound = ERROR_ACCESS_DENIED;
            if (!connection.Connected() || ProcessValue(connection.Pid()) != info->hProc) continue;
            Reply reply;
            if (!connection.Call(RequestType::LoadLibrary, name.data(), name.size() * sizeof(WCHAR), &reply))
                return 0;
            if (reply.result == 0) {
                SetLastError(reply.lastError);
                return 0;
            }
            DWORD low = static_cast<DWORD>(reply.result);
            return low != 0 ? low : 1;
        }
        SetLastError(notFound);
        return 0;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
