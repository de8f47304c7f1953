// Probes of real traffic between network namespaces (root only): each runs on a thread of its
// own that has entered the namespace, so the rest of the process stays where it is.
#pragma once

#include <string>

namespace qrtfwall::testing {

// Makes and removes a namespace of the test's own.
class CScratchNamespace {
public:
    explicit CScratchNamespace(std::string name);
    ~CScratchNamespace();
    CScratchNamespace(const CScratchNamespace&) = delete;
    CScratchNamespace& operator=(const CScratchNamespace&) = delete;
    bool Made() const { return made_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    bool made_ = false;
};

// A TCP listener on every address of the namespace; the kernel completes the hand-shakes.
// Returns the socket, -1 when it cannot listen.
int ListenIn(const std::string& ns, unsigned short port);
// A TCP connection attempt from the namespace; true when it completed within the limit.
bool ConnectsFrom(const std::string& ns, const std::string& address, unsigned short port, int limitMs);
// An ICMP echo from the namespace; true when the reply came within the limit.
bool PingsFrom(const std::string& ns, const std::string& address, int limitMs);
// UDP round trips from the namespace to an echo responder; how many came back.
long UdpRoundTripsFrom(const std::string& ns, const std::string& address, unsigned short port, long count);
// An UDP echo responder in the namespace until the returned socket is closed; -1 on failure.
int UdpEchoIn(const std::string& ns, unsigned short port);

}  // namespace qrtfwall::testing
