/*
 * Plays scripted HTTP answers over plain sockets. The constructor opens the listening socket and
 * starts the acceptor thread, which starts a worker for each connection; the worker cuts requests
 * out of the byte stream, records them under the mutex, asks the handler for a Reply and sends its
 * bytes. The Reply builders only put strings together, so a test can equally write a Reply by
 * hand. The loops look at Expired between waits of at most kPollMs, which is what lets Stop join
 * the threads.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zep::testing {
namespace {

// Longest single wait in milliseconds, and so about how long a waiting thread takes to notice a
// stop or the deadline.
constexpr int kPollMs = 20;

// Taken from the steady clock, so setting the wall clock can't stretch or cut the lifetime.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Header names are case-insensitive, so the search runs on a lower-case copy. Lower-casing keeps
// the length, so the offset found there also fits head. Without the header the body counts as 0
// bytes.
size_t ContentLength(const std::string& head) {
    std::string lower = head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    // 17 is the length of the searched text with CR and LF as one each; strtoul skips the space
    // after the colon.
    return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

// Takes what lies between the first and the last space: "GET /a HTTP/1.1" gives "/a". A line with
// no space or just one gives an empty string.
std::string RecordedRequest::Target() const {
    std::string line = RequestLine();
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    return first == std::string::npos || last <= first ? "" : line.substr(first + 1, last - first - 1);
}

// Each line in extraHeaders must end in its own CR LF, because the blank line that ends the head
// follows directly.
Reply Reply::Ok(const std::string& body, const std::string& extraHeaders) {
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
            extraHeaders + "\r\n" + body};
}

Reply Reply::Status(int code, const std::string& reason, const std::string& body) {
    return {"HTTP/1.1 " + std::to_string(code) + " " + reason +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

// Sizes are written in hex: 10 bytes with chunkSize 4 become chunks of 4, 4 and 2, and a piece of
// 777 bytes is announced as 309. An empty body gives just the closing zero chunk. chunkSize must
// be above 0, or the loop would not advance.
Reply Reply::Chunked(const std::string& body, size_t chunkSize) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        std::string piece = body.substr(at, chunkSize);
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    out += "0\r\n\r\n";
    return {out};
}

// No length is announced, so closing the connection is the only mark of the body's end.
Reply Reply::CloseDelimited(const std::string& body) {
    return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, true};
}

Reply Reply::CutShort(const std::string& body, size_t announced) {
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + body,
            true};
}

CLoopbackServer::CLoopbackServer(Handler handler, int lifetimeMs)
    : handler_(std::move(handler)), deadlineMs_(NowMs() + lifetimeMs) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so test runs side by side don't collide;
    // getsockname below reads back which one it was.
    address.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listenFd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last because the thread uses listenFd_ at once. Clients that connect before it runs
    // wait in the listen queue.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

CLoopbackServer::~CLoopbackServer() { Stop(); }

// A second call returns at once, so a test may stop the server early and still let the destructor
// run. Must not be called from the handler: that runs on a worker, which would then have to join
// itself.
void CLoopbackServer::Stop() {
    if (stopped_) return;
    stopped_ = true;
    stop_ = true;
    // The acceptor goes first: once it has ended, workers_ no longer grows and can be walked
    // without a lock.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listenFd_);
}

// Returns a copy, so the caller can look through it while workers go on recording.
std::vector<RecordedRequest> CLoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool CLoopbackServer::Expired() const { return stop_ || NowMs() > deadlineMs_; }

void CLoopbackServer::AcceptLoop() {
    while (!Expired()) {
        pollfd p{listenFd_, POLLIN, 0};
        // A timeout and an error both lead back to the Expired check.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int connection = ++connections_;
        workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

// pending holds bytes received but not yet used. A request may arrive in several pieces, and bytes
// after a finished request stay there for the next round.
void CLoopbackServer::Serve(int fd, int connection) {
    std::string pending;
    bool open = true;
    while (open && !Expired()) {
        size_t headEnd = pending.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            RecordedRequest request;
            request.head = pending.substr(0, headEnd + 4);
            size_t bodyLength = ContentLength(request.head);
            // With the body still incomplete, control drops to the recv below and the head is
            // parsed again when more has come.
            if (pending.size() >= headEnd + 4 + bodyLength) {
                request.body = pending.substr(headEnd + 4, bodyLength);
                request.connection = connection;
                pending.erase(0, headEnd + 4 + bodyLength);
                int index;
                {
                    // index counts requests over all connections. The lock is released before the
                    // handler runs, so the handler may call Requests, and handlers of different
                    // connections may overlap.
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                    index = static_cast<int>(requests_.size()) - 1;
                }
                Reply reply = handler_(request, index);
                if (reply.silent) {
                    while (!Expired()) ::poll(nullptr, 0, kPollMs);
                    break;
                }
                size_t sent = 0;
                while (sent < reply.bytes.size() && !Expired()) {
                    // Never block: a client that stops reading must not keep the server alive.
                    pollfd out{fd, POLLOUT, 0};
                    if (::poll(&out, 1, kPollMs) <= 0) continue;
                    ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                    // A full send buffer is no failure; poll waits until there is room again.
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                    // Counted after each send, so an answer the client abandons counts with the
                    // part that went out.
                    bytesSent_ += static_cast<size_t>(n);
                }
                if (reply.close) break;
                // Skips the read, since pending may already hold the next request.
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        char chunk[8192];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // 0 means the client has closed its side; either way the worker is done.
        if (n <= 0) open = false;
        else pending.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
}

}  // namespace zep::testing
