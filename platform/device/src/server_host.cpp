// A server host: serves one API set on the device's socket, one thread for each connected caller.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <thread>
#include <vector>

#include "caller_identity.h"
#include "host_watch.h"
#include "server_protocol.h"
#include "zep/apiset.h"
#include "zep/fileapi.h"
#include "zep/filehandles.h"
#include "zep/iphook.h"
#include "zep/module.h"
#include "zep/winerror.h"

namespace zep::server {
namespace {

// Owns one descriptor and closes it exactly once, on every way out of the scope. A negative value
// means there is none, so the result of a failed call can be wrapped directly. Copying is deleted
// because two owners would close the same number twice.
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

// The handlers ignore a false return: a caller that has gone shows up at the next ReceiveRecord in
// ServeConnection, which then ends the thread.
bool SendReply(int fd, ReplyStatus status, DWORD lastError, ULONGLONG result) {
    Reply reply{static_cast<DWORD>(status), lastError, result};
    return SendRecord(fd, &reply, sizeof(reply));
}

void ServeLoadLibrary(DWORD apiSet, int fd, const BYTE* payload, DWORD length) {
    // The payload must be whole UTF-16 units and not empty: 10 bytes give a name of 5 characters,
    // 9 bytes are refused.
    if (length % sizeof(WCHAR) != 0 || length == 0) {
        SendReply(fd, ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
        return;
    }
    // The payload has no terminator, so the name is copied into a string whose c_str() supplies
    // one.
    std::u16string name(length / sizeof(WCHAR), u'\0');
    std::memcpy(name.data(), payload, length);
    SetLastError(0);
    HMODULE module = LoadLibraryW(name.c_str());
    DWORD error = module != nullptr ? 0 : GetLastError();
    // Before the answer, so that the caller's next open already reaches a replaced entry.
    if (apiSet == SH_FILESYS_APIS) PublishFileSetHooked(CreateFileReplaced());
    SendReply(fd, ReplyStatus::Done, error, reinterpret_cast<ULONGLONG>(module));
}

// Runs a packet through the IP filter and returns its verdict as the result. The packet's bytes
// start 8 bytes into the payload, after the PacketRequest, and are handed over in place in the
// connection's buffer, without a copy.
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

// The hooked opens that the server keeps for its callers: handle value -> the caller's process.
class COpenHandles {
public:
    void Add(HANDLE handle, pid_t owner) {
        std::lock_guard lock(mutex_);
        owners_[handle] = owner;
    }
    // A handle value known for another process counts as unknown here, so one caller cannot write
    // through a handle opened for another.
    bool Owns(HANDLE handle, pid_t owner) {
        std::lock_guard lock(mutex_);
        auto it = owners_.find(handle);
        return it != owners_.end() && it->second == owner;
    }
    // Checks and erases under one lock, so when two connections of a process close the same handle
    // at once, one gets true and the other false.
    bool Take(HANDLE handle, pid_t owner) {
        std::lock_guard lock(mutex_);
        auto it = owners_.find(handle);
        if (it == owners_.end() || it->second != owner) return false;
        owners_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    std::unordered_map<HANDLE, pid_t> owners_;
};

COpenHandles& Opens() {
    static COpenHandles opens;
    return opens;
}

// Loads the handle's method record anew at each call, and gives null when the handle does not
// resolve. Callers have to handle the null.
const FileMethodRecord* MethodsOf(HANDLE handle) {
    FileHandleData data;
    return ResolveFileHandle(handle, &data) ? data.record->load() : nullptr;
}

// CreateFileW through the set's current table, for the caller. The descriptors of a good open go
// back to the caller; the server keeps its handle only when the open got methods of its own.
void ServeCreateFile(int fd, pid_t caller, const BYTE* payload, DWORD length) {
    ApiSetTable* table = ServedApiSet(SH_FILESYS_APIS);
    // The length is tested before the subtraction, which would wrap around on a shorter payload.
    // With the 16-byte record, 26 bytes leave 10 for a name of 5 characters; exactly 16 bytes pass
    // with an empty name.
    if (table == nullptr || length < sizeof(OpenRequestRecord) ||
        (length - sizeof(OpenRequestRecord)) % sizeof(WCHAR) != 0) {
        SendReply(fd, ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
        return;
    }
    OpenRequestRecord open;
    std::memcpy(&open, payload, sizeof(open));
    std::u16string name((length - sizeof(open)) / sizeof(WCHAR), u'\0');
    std::memcpy(name.data(), payload + sizeof(open), name.size() * sizeof(WCHAR));
    using CreateFileMethod = HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    // The entry is read from the table at each request, so a replacement made by a module takes
    // effect with the next open.
    auto create = reinterpret_cast<CreateFileMethod>(table->methods.load()[FILESYS_METHOD_CREATEFILEW]);
    SetLastError(0);
    HANDLE handle = create(name.c_str(), open.access, open.share, nullptr, open.creation, open.flags, nullptr);
    // Kept for a good open too, since CreateFileW can succeed and still report
    // ERROR_ALREADY_EXISTS; the reply passes it on.
    DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        SendReply(fd, ReplyStatus::Done, error, 0);
        return;
    }
    int descriptors[2] = {-1, -1};
    int count = 0;
    if (FileHandleDescriptors(handle, &descriptors[0], &descriptors[1])) {
        // A second descriptor is sent only when it is a different one: {7, 9} counts as 2, while
        // {7, 7} and {7, -1} count as 1.
        count = descriptors[1] >= 0 && descriptors[1] != descriptors[0] ? 2 : 1;
    }
    bool hooked = count > 0 && MethodsOf(handle) != OriginalFileMethods();
    // Added before the reply goes out, because the caller may use the handle value on another
    // connection as soon as it arrives.
    if (hooked) Opens().Add(handle, caller);
    // An open without descriptors gives the caller nothing to work with, so it is reported as
    // ERROR_INVALID_HANDLE although the open itself succeeded. A result of 0 tells the caller that
    // its later writes and its close need not come here.
    Reply reply{static_cast<DWORD>(ReplyStatus::Done), count > 0 ? error : ERROR_INVALID_HANDLE,
                hooked ? reinterpret_cast<ULONGLONG>(handle) : 0};
    bool sent = SendRecordWithFds(fd, &reply, sizeof(reply), descriptors, count);
    if (hooked && sent) return;
    // The reply never reached the caller, so nobody will ask for this close: the entry is
    // withdrawn and the handle closed below.
    if (hooked) Opens().Take(handle, caller);
    // Not kept (or the caller is gone): the handle's own close method runs, hooks and all.
    const FileMethodRecord* methods = MethodsOf(handle);
    auto close = methods != nullptr ? reinterpret_cast<FileCloseMethod>(methods->methods[FILE_METHOD_CLOSE]) : nullptr;
    if (close != nullptr) close(handle);
    else CloseHandle(handle);
    // Our descriptors share the caller's open file descriptions, and with them its share locks:
    // the caller waits for this record, so that no close of its own leaves the locks alive here.
    if (sent && count > 0 && !hooked) SendReply(fd, ReplyStatus::Done, 0, 0);
}

// Writes through the methods of a handle that ServeCreateFile kept. A malformed record gets
// BadRequest; a well-formed one with a closed, unknown or foreign handle gets Done with
// ERROR_INVALID_HANDLE.
void ServeWriteFile(int fd, pid_t caller, const BYTE* payload, DWORD length) {
    WriteRequestRecord write;
    if (length < sizeof(write)) {
        SendReply(fd, ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
        return;
    }
    std::memcpy(&write, payload, sizeof(write));
    HANDLE handle = reinterpret_cast<HANDLE>(write.handle);
    const FileMethodRecord* methods = Opens().Owns(handle, caller) ? MethodsOf(handle) : nullptr;
    if (methods == nullptr) {
        SendReply(fd, ReplyStatus::Done, ERROR_INVALID_HANDLE, 0);
        return;
    }
    const BYTE* bytes = payload + sizeof(write);
    DWORD count = length - sizeof(write);
    DWORD written = 0;
    BOOL done = FALSE;
    SetLastError(0);
    if (write.withSeek != 0) {
        auto method = reinterpret_cast<FileWriteWithSeekMethod>(methods->methods[FILE_METHOD_WRITE_WITH_SEEK]);
        // The 64-bit offset goes in as two halves, low first: 0x100000010 becomes 0x10 and 1.
        done = method(handle, bytes, count, &written, nullptr, static_cast<DWORD>(write.offset),
                      static_cast<DWORD>(write.offset >> 32));
    } else {
        auto method = reinterpret_cast<FileWriteMethod>(methods->methods[FILE_METHOD_WRITE]);
        done = method(handle, bytes, count, &written, nullptr);
    }
    DWORD error = done ? 0 : GetLastError();
    // Packs both results into one number: a good write of 5 bytes gives 0x0000000500000001. The
    // count is sent even when the method failed, so a partial write stays visible.
    SendReply(fd, ReplyStatus::Done, error, (static_cast<ULONGLONG>(written) << 32) | (done ? 1u : 0u));
}

void ServeCloseFile(int fd, pid_t caller, const BYTE* payload, DWORD length) {
    ULONGLONG value = 0;
    if (length != sizeof(value)) {
        SendReply(fd, ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
        return;
    }
    std::memcpy(&value, payload, sizeof(value));
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    // The entry is taken out before the close method runs, so a repeated close finds no owner and
    // the method is not called twice for one open.
    const FileMethodRecord* methods = Opens().Take(handle, caller) ? MethodsOf(handle) : nullptr;
    if (methods == nullptr) {
        SendReply(fd, ReplyStatus::Done, ERROR_INVALID_HANDLE, 0);
        return;
    }
    SetLastError(0);
    BOOL done = reinterpret_cast<FileCloseMethod>(methods->methods[FILE_METHOD_CLOSE])(handle);
    DWORD error = done ? 0 : GetLastError();
    SendReply(fd, ReplyStatus::Done, error, done ? 1u : 0u);
}

// The processes connected to this server, counted by connection.
class CDeviceClients {
public:
    void Add(pid_t pid) {
        std::lock_guard lock(mutex_);
        // A process may hold several connections; operator[] starts a new pid at 0 before the
        // increment.
        ++counts_[pid];
    }
    void Remove(pid_t pid) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(pid);
        // The entry goes when its count reaches 0, because Has tests for presence alone. With two
        // connections, the first Remove leaves 1 and the process stays listed; the second erases
        // it.
        if (it != counts_.end() && --it->second == 0) counts_.erase(it);
    }
    bool Has(pid_t pid) {
        std::lock_guard lock(mutex_);
        return counts_.count(pid) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_map<pid_t, unsigned> counts_;
};

CDeviceClients& Clients() {
    static auto* clients = new CDeviceClients();  // also read by the watch thread at the end
    return *clients;
}

// Ties the count to the connection's lifetime, so each return from ServeConnection after this
// point gives back exactly the one that was added.
class CClientScope {
public:
    explicit CClientScope(pid_t pid) : pid_(pid) { Clients().Add(pid); }
    ~CClientScope() { Clients().Remove(pid_); }
    CClientScope(const CClientScope&) = delete;
    CClientScope& operator=(const CClientScope&) = delete;

private:
    pid_t pid_;
};

// One caller's connection: its requests one after another, each on behalf of the caller.
void ServeConnection(DWORD apiSet, int rawFd) {
    CDescriptor fd(rawFd);
    auto peer = Peer(fd.get());
    // The identity comes from the socket and not from a request, and it is checked before any
    // request is read. A refused caller gets one reply and is not counted as a client.
    if (!peer || !SameUser(*peer)) {
        SendReply(fd.get(), ReplyStatus::Refused, ERROR_ACCESS_DENIED, 0);
        return;
    }
    CClientScope client(peer->pid);
    // The greeting carries this server's pid, which a client needs for ReceiveRecordFrom. The
    // caller is counted before it is sent, so a client that has read it is already known to
    // IsDeviceClient.
    if (!SendReply(fd.get(), ReplyStatus::Done, 0, static_cast<ULONGLONG>(::getpid()))) return;
    // One buffer serves the whole connection, so a handler's payload is valid only until the next
    // receive.
    std::vector<BYTE> buffer(kMaxRequestBytes);
    for (;;) {
        ssize_t got = ReceiveRecord(fd.get(), buffer.data(), buffer.size());
        if (got <= 0) return;
        RequestHeader header;
        // A record too short for a header ends the connection, while one whose length field is
        // wrong is answered and the loop goes on.
        if (static_cast<std::size_t>(got) < sizeof(header)) return;
        std::memcpy(&header, buffer.data(), sizeof(header));
        // Each record is one message, so the header must account for every byte received: a
        // 28-byte record has to say 20. A record larger than the buffer arrives cut off and fails
        // this test too.
        if (header.length != static_cast<std::size_t>(got) - sizeof(header)) {
            SendReply(fd.get(), ReplyStatus::BadRequest, ERROR_INVALID_PARAMETER, 0);
            continue;
        }
        // Lives for this one request: it is destroyed at the end of the loop's pass, before the
        // next receive.
        CCallerScope caller(peer->pid);
        BYTE* payload = buffer.data() + sizeof(header);
        switch (static_cast<RequestType>(header.type)) {
            case RequestType::LoadLibrary:
ServeLoadLibrary(apiSet, fd.get(), payload, header.length); break;
            case RequestType::InjectPacket: ServeInjectPacket(apiSet, fd.get(), payload, header.length); break;
            case RequestType::CreateFile: ServeCreateFile(fd.get(), peer->pid, payload, header.length); break;
            case RequestType::WriteFile: ServeWriteFile(fd.get(), peer->pid, payload, header.length); break;
            case RequestType::CloseFile: ServeCloseFile(fd.get(), peer->pid, payload, header.length); break;
            default: SendReply(fd.get(), ReplyStatus::BadRequest, ERROR_NOT_SUPPORTED, 0); break;
        }
    }
}

}  // namespace

bool IsDeviceClient(pid_t pid) { return Clients().Has(pid); }

}  // namespace zep::server

namespace zep {

// Runs until a stop signal arrives or poll fails, and then returns true. False means that serving
// never began: no socket path for the set, or no listening socket.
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
    // Blocked before the connection threads start, because a new thread inherits the mask.
    // Otherwise a signal could reach one of them with its default action and end the process
    // without the clean-up below.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    CDescriptor signals(::signalfd(-1, &stops, SFD_CLOEXEC));
    // The set is served, and the IP device registered, before the socket exists, so no caller can
    // connect ahead of them.
    ServeApiSet(apiSet);
    if (apiSet == SH_COMM) RegisterIpDevice();
    CDescriptor listener(Listen(*path));
    if (listener.get() < 0) {
        std::fprintf(stderr, "cannot serve %s: %s\n", path->c_str(),
                     errno == EADDRINUSE ? "a server of this device runs already" : std::strerror(errno));
        return false;
    }
    if (apiSet == SH_FILESYS_APIS) {
        // Clears what an earlier server may have left in the shared word; ServeLoadLibrary sets it
        // again once a module replaces the entry.
        PublishFileSetHooked(false);
        StartHostFileWatch();
    }
    // Called once the socket is listening, so whoever is told can connect at once.
    if (ready != nullptr) ready();
    for (;;) {
        pollfd fds[2] = {{listener.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The stop is looked at before new connections, so a steady flow of callers cannot delay
        // it.
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        try {
            // ServeConnection takes over the descriptor. If the thread cannot be started, nobody
            // has taken it, and it is closed here.
            std::thread(ServeConnection, apiSet, client).detach();
        } catch (...) {
            ::close(client);
        }
    }
    if (apiSet == SH_FILESYS_APIS) PublishFileSetHooked(false);
    ::unlink(path->c_str());
    return true;
}

}  // namespace zep
