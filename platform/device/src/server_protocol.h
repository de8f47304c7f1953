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
};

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
    ULONGLONG result;  // the module handle, or the packet's verdict
};
static_assert(sizeof(Reply) == 16);

// The largest request: a packet of 64 KiB and its headers.
inline constexpr std::size_t kMaxRequestBytes = sizeof(RequestHeader) + sizeof(PacketRequest) + 65536;

// The socket file of an API set's server in the current device; nullopt for a set no host serves.
std::optional<std::string> SocketPath(DWORD apiSet);

// A listening socket at path (a stale socket file is replaced when nobody listens there);
// -1 with errno set. EADDRINUSE when a server listens already.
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

}  // namespace zep::server
