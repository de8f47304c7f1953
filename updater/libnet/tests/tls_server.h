// An HTTPS server on 127.0.0.1 (cpp-httplib) that answers every GET with a fixed body and
// records the requests it saw.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zep::testing {

struct TlsRequest {
    std::string method;
    std::string path;
    std::string userAgent;
};

class CTlsServer {
public:
    CTlsServer(const std::string& certFile, const std::string& keyFile, std::string body);
    ~CTlsServer();
    bool Running() const;
    int Port() const;
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(Port()); }
    std::vector<TlsRequest> Requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zep::testing
