// Internal: the records a client and a server host exchange over the server's socket
// (SOCK_SEQPACKET, one record a message, both ends on one host and one build).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "zep/wintypes.h"

namespace zep::server {

enum class RequestType : DWORD {
    LoadLibrary = 1,   // payload: the module name, UTF-16, without terminator
    InjectPacket = 2,  // payload: PacketRequest, then the packet's bytes
    CreateFile = 3,    // payload: OpenRequestRecord, then the name, UTF-16, without terminator
    WriteFile = 4,     // payload: WriteRequestRecord, then the bytes
    CloseFile = 5,     // payload: the server's handle value (ULONGLONG)
};

struct OpenRequestRecord {
    DWORD access;
    DWORD share;
    DWORD creation;
    DWORD flags;
};
static_assert(sizeof(OpenRequestRecord) == 16);

struct WriteRequestRecord {
    ULONGLONG handle;
    ULONGLONG offset;
    DWORD withSeek;  // 1: write at offset, else at the file pointer
    DWORD reserved;
};
static_assert(sizeof(WriteRequestRecord) == 24);

// The bytes of one write request; longer writes go in several.
inline constexpr DWORD kMaxWriteChunk = 65536;

struct RequestHeader {
    DWORD type;
    DWORD length;  // payload bytes after the header
};
static_assert(sizeof(RequestHeader) == 8);

struct PacketRequest {
    DWORD direction;
    DWORD linkHeader;
};
static_assert(sizeof(PacketRequest) == 8);

enum class ReplyStatus : DWORD { Done = 0, Refused = 1, BadRequest = 2 };

struct Reply {
    DWORD status;
    DWORD lastError;
    ULONGLONG result;  // the module handle, the packet's verdict, the server's handle of a
                       // hooked open (0: not hooked), or a write's count (high) and BOOL (low)
};
static_assert(sizeof(Reply) == 16);

// The largest request: a packet of 64 KiB and its headers.
inline constexpr std::size_t kMaxRequestBytes = sizeof(RequestHeader) + sizeof(PacketRequest) + 65536;

// The socket file of an API set's server in the current device; nullopt for a set no host serves.
std::optional<std::string> SocketPath(DWORD apiSet);

// A listening socket at path, for the one server of its set (a lock file beside it, held until
// the process ends; a stale socket file is replaced); -1 with errno set, EADDRINUSE when
// another server holds the set.
int Listen(const std::string& path);
// A connected socket to path; -1 with errno set.
int Connect(const std::string& path);

struct PeerIdentity {
    pid_t pid;
    uid_t uid;
};
std::optional<PeerIdentity> Peer(int fd);
// Only processes of the device's own user may talk to a server, and be one.
bool SameUser(const PeerIdentity& peer);

// Whole-record send and receive, restarted after signals; false when the peer is gone.
bool SendRecord(int fd, const void* bytes, std::size_t length);
// Returns the record's length, 0 when the peer closed, -1 on an error.
ssize_t ReceiveRecord(int fd, void* buffer, std::size_t capacity);
// The same with up to two descriptors passed along (SCM_RIGHTS).
bool SendRecordWithFds(int fd, const void* bytes, std::size_t length, const int* fds, int count);
// Waits in slices of a second while the server process runs (not stopped, not gone); -1 with
// errno ETIMEDOUT when it stopped or went away. *count descriptors land in fds.
ssize_t ReceiveRecordFrom(pid_t server, int fd, void* buffer, std::size_t capacity, int* fds, int* count);

// The word in shared memory that says the file-system set's CreateFileW was replaced.
void PublishFileSetHooked(bool hooked);
// True when a module replaced the entry of the set in this (server) process.
bool CreateFileReplaced();

}  // namespace zep::server
