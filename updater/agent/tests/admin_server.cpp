/*
 * Requests arrive either through the plain loopback server or through an HTTPS server on its own
 * thread, and both hand them to Answer. Answer works out the request kind from the body, records
 * the request and fills the matching fixture, taking the next scripted command or event code where
 * one is due. A test's override sees the request last and may replace the answer. One mutex guards
 * the script, the records and the hooks, since requests and test calls come from different
 * threads.
 */
#include "admin_server.h"

#include <httplib.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace zep::testing {
namespace {

std::string KindOf(const std::string& body) {
    // The match includes the closing ">", so an opening tag with attributes is not recognised. A
    // body of no known kind gives "", which Answer records and answers with an empty body.
    for (const char* kind : {"SessionBegin", "Heartbeat", "PutResult", "PutEvents", "SessionEnd"})
        if (body.find(std::string("<trelnix:") + kind + ">") != std::string::npos) return kind;
    return "";
}

}  // namespace

std::string AgentFixture(const std::string& name) {
    // Binary mode keeps the fixture's line ends as they are. A file that cannot be opened gives an
    // empty string, not an error.
    std::ifstream in(std::string(ZEP_AGENT_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string AgentFixture(const std::string& name, const std::string& key, const std::string& value) {
    std::string text = AgentFixture(name);
    std::string marker = "{" + key + "}";
    // The search resumes behind the inserted value, so a value that itself contains the marker is
    // not expanded again and the loop ends.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

struct CAdminServer::Tls {
    Tls(const std::string& cert, const std::string& key) : server(cert.c_str(), key.c_str()) {}
    httplib::SSLServer server;
    int port = -1;
    std::thread thread;
};

CAdminServer::CAdminServer(std::vector<std::string> commands, bool https, const std::string& certFile,
                           const std::string& keyFile)
    : commands_(std::move(commands)) {
    if (!https) {
        plain_ = std::make_unique<CLoopbackServer>(
            [this](const RecordedRequest& request, int) { return Answer(request.head, request.body); });
        return;
    }
    tls_ = std::make_unique<Tls>(certFile, keyFile);
    tls_->server.set_keep_alive_timeout(1);
    tls_->server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // Rebuilds a raw request head, so that recorded requests read alike for both transports.
        // The headers come in the order of the library's map, not that of the wire.
        std::string head = request.method + " " + request.path + " HTTP/1.1\r\n";
        for (const auto& [name, value] : request.headers) head += name + ": " + value + "\r\n";
        Reply reply = Answer(head + "\r\n", request.body);
        // Only whole answers over TLS: the status line's code and the body after the headers.
        int code = std::atoi(reply.bytes.c_str() + 9);
        size_t bodyAt = reply.bytes.find("\r\n\r\n");
        response.status = code;
        response.set_content(bodyAt == std::string::npos ? "" : reply.bytes.substr(bodyAt + 4), "text/xml");
    });
    // Without a usable certificate and key the port stays -1, and Running() reports false.
    if (!tls_->server.is_valid()) return;
    // Binding here, before the thread starts, makes the port known to Url() once the constructor
    // returns.
    tls_->port = tls_->server.bind_to_any_port("127.0.0.1");
    if (tls_->port > 0) tls_->thread = std::thread([this] { tls_->server.listen_after_bind(); });
}

CAdminServer::~CAdminServer() {
    if (plain_) plain_->Stop();
    if (tls_) {
        // The listening thread uses this object, so it must be stopped and joined before the
        // members go away.
        tls_->server.stop();
        if (tls_->thread.joinable()) tls_->thread.join();
    }
}

std::string CAdminServer::Url() const {
    if (plain_) return plain_->Url();
    return "https://127.0.0.1:" + std::to_string(tls_->port);
}

bool CAdminServer::Running() const { return plain_ || (tls_ && tls_->port > 0); }

void CAdminServer::SetOverride(Override override) {
    std::lock_guard lock(mutex_);
    override_ = std::move(override);
}

void CAdminServer::SetEventCodes(std::vector<int> codes) {
    std::lock_guard lock(mutex_);
    eventCodes_ = std::move(codes);
}

void CAdminServer::SetStatusProbe(std::function<int()> probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
}

std::vector<AdminRequest> CAdminServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> CAdminServer::Kinds() const {
    std::vector<std::string> kinds;
    // Requests() takes the mutex itself; locking here as well would deadlock, as the mutex is not
    // recursive.
    for (const auto& r : Requests()) kinds.push_back(r.kind);
    return kinds;
}

Reply CAdminServer::Answer(const std::string& head, const std::string& body) {
    std::unique_lock lock(mutex_);
    // The probe runs with the mutex held, so it must not call back into this server.
    AdminRequest request{KindOf(body), head, body, probe_ ? probe_() : 0};
    int index = static_cast<int>(requests_.size());
    requests_.push_back(request);
    Override override = override_;
    auto nextCommand = [&] {
        // Each call uses up one command, even if an override later replaces the answer. With {"X",
        // ""} the Heartbeat gets X, the next PutResult gets code 0, and so does every later
        // request.
        std::string command = nextCommand_ < commands_.size() ? commands_[nextCommand_++] : "";
        return command.empty() ? std::string("<code>0</code>") : command;
    };
    std::string answer;
    if (request.kind == "SessionBegin") {
        answer = AgentFixture("session_begin_response.xml");
    } else if (request.kind == "Heartbeat") {
        answer = AgentFixture("heartbeat_response.xml", "COMMAND", nextCommand());
    } else if (request.kind == "PutResult") {
        answer = AgentFixture("put_result_response.xml", "COMMAND", nextCommand());
    } else if (request.kind == "PutEvents") {
        int code = nextEvent_ < eventCodes_.size() ? eventCodes_[nextEvent_] : 0;
        // Advances even when no code was scripted, so codes are matched by the number of the
        // PutEvents request: the third one takes eventCodes_[2].
        ++nextEvent_;
        answer = AgentFixture("put_events_response.xml", "CODE", std::to_string(code));
    } else if (request.kind == "SessionEnd") {
        answer = AgentFixture("session_end_response.xml");
    }
    // The override runs unlocked on a copy, so it may call Requests() or even SetOverride()
    // itself.
    lock.unlock();
    if (override)
        if (auto reply = override(request, index)) return *reply;
    return Reply::Ok(answer);
}

}  // namespace zep::testing
