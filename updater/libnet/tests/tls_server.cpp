/*
 * Runs an httplib::SSLServer on a thread of its own. All state sits on the heap behind state_, so
 * the handler and the thread can keep its address, and the header needs no httplib. The handler
 * appends to requests under the mutex that Requests also takes for its copy.
 */
#include "tls_server.h"

#include <httplib.h>

#include <mutex>
#include <thread>

namespace zep::testing {

struct CTlsServer::State {
    State(const std::string& cert, const std::string& key) : server(cert.c_str(), key.c_str()) {}
    httplib::SSLServer server;
    int port = -1;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<TlsRequest> requests;
    std::string body;
};

CTlsServer::CTlsServer(const std::string& certFile, const std::string& keyFile, std::string body)
    : state_(std::make_unique<State>(certFile, keyFile)) {
    state_->body = std::move(body);
    auto* state = state_.get();
    // Idle connections are dropped after 1 second and stalled reads after 2, so a leftover client
    // can't hold up shutdown for long.
    state->server.set_keep_alive_timeout(1);
    state->server.set_read_timeout(2, 0);
    state->server.Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(
                {request.method, request.path, request.get_header_value("User-Agent")});
        }
        response.set_content(state->body, "application/octet-stream");
    });
    // With an unusable certificate or key, port stays -1, no thread starts and Running is false.
    if (!state->server.is_valid()) return;
    // Bound before the thread starts, so Port is right as soon as the constructor returns.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port > 0) state->thread = std::thread([state] { state->server.listen_after_bind(); });
}

CTlsServer::~CTlsServer() {
    state_->server.stop();
    // Not joinable if the constructor never got as far as starting the thread.
    if (state_->thread.joinable()) state_->thread.join();
}

bool CTlsServer::Running() const { return state_->port > 0; }
int CTlsServer::Port() const { return state_->port; }

std::vector<TlsRequest> CTlsServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace zep::testing
