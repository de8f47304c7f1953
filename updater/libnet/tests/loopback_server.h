// A small HTTP server on 127.0.0.1 for tests: it records every request byte for byte and
// answers with exactly the bytes a test scripts, so framing, early closes and silence can be
// played. Each connection is served by its own thread; every loop polls with a short limit and
// ends when the server is destroyed or its lifetime runs out, so a test never hangs on it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zep::testing {

struct RecordedRequest {
    std::string head;  // request line and headers, through the blank line
    std::string body;  // by Content-Length
    int connection = 0;  // 1 for the first connection accepted, 2 for the next...
    std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
    std::string Target() const;
};

struct Reply {
    std::string bytes;   // sent as they are
    bool close = false;  // close the connection after sending
    bool silent = false; // send nothing and keep the connection open until the server stops

    static Reply Ok(const std::string& body, const std::string& extraHeaders = "");
    static Reply Status(int code, const std::string& reason, const std::string& body = "");
    static Reply Chunked(const std::string& body, size_t chunkSize);
    static Reply CloseDelimited(const std::string& body);
    // Announces a Content-Length of announced bytes, sends body, then closes.
    static Reply CutShort(const std::string& body, size_t announced);
};

class CLoopbackServer {
public:
    using Handler = std::function<Reply(const RecordedRequest& request, int index)>;

    explicit CLoopbackServer(Handler handler, int lifetimeMs = 60000);
    ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<RecordedRequest> Requests() const;
    int Connections() const { return connections_.load(); }
    // Bytes of answers that went out; final once Stop has returned.
    size_t BytesSent() const { return bytesSent_.load(); }
    // Ends every connection and waits for the server's threads (the destructor does it too).
    void Stop();

private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    bool Expired() const;

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    long long deadlineMs_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<size_t> bytesSent_{0};
    bool stopped_ = false;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace zep::testing
