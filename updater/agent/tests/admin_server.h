// A loopback administration server for the agent's tests. It answers each request kind from
// the fixtures (the commands it hands out in turn, the PutEvents codes it gives), records every
// request and the agent's status when it arrived, and lets a test replace any answer with its
// own bytes (garbage, a wrong name, a cut or an oversized answer). Plain HTTP through the
// scripted loopback server, HTTPS through cpp-httplib.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace zep::testing {

std::string AgentFixture(const std::string& name);
// A fixture with every "{KEY}" replaced.
std::string AgentFixture(const std::string& name, const std::string& key, const std::string& value);

struct AdminRequest {
    std::string kind;  // SessionBegin, Heartbeat, PutResult, PutEvents, SessionEnd or ""
    std::string head;
    std::string body;
    int status = 0;  // the agent's status when the request arrived
};

class CAdminServer {
public:
    // index: 0-based number of the request; nullopt keeps the fixture answer.
    using Override = std::function<std::optional<Reply>(const AdminRequest& request, int index)>;

    // commands: the inner texts of oCommand / oNextCommand in turn ("" gives <code>0</code>).
    explicit CAdminServer(std::vector<std::string> commands, bool https = false, const std::string& certFile = "",
                          const std::string& keyFile = "");
    ~CAdminServer();

    std::string Url() const;
    void SetOverride(Override override);
    void SetEventCodes(std::vector<int> codes);
    // Reads the agent's status for each request.
    void SetStatusProbe(std::function<int()> probe);
    std::vector<AdminRequest> Requests() const;
    std::vector<std::string> Kinds() const;
    bool Running() const;

private:
    Reply Answer(const std::string& head, const std::string& body);

    struct Tls;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    size_t nextCommand_ = 0;
    std::vector<int> eventCodes_;
    size_t nextEvent_ = 0;
    Override override_;
    std::function<int()> probe_;
    std::vector<AdminRequest> requests_;
    std::unique_ptr<CLoopbackServer> plain_;
    std::unique_ptr<Tls> tls_;
};

}  // namespace zep::testing
