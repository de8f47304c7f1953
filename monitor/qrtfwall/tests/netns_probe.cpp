/*
 * Makes real TCP, ICMP and UDP traffic inside a chosen network namespace. Each probe hands its
 * work to InNamespace, which runs it on a short-lived thread that has entered the namespace and
 * returns the result, or the caller's failure value if the namespace could not be entered. A
 * socket keeps the namespace it was created in, so the listener and the echo responder go on
 * working after that thread has ended. The client probes wait with poll timeouts, so a dropped
 * packet shows as false or a lower count, not as a hang.
 */
#include "netns_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "zep/network.h"

namespace qrtfwall::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the work on a thread inside the namespace ("" stays in this one).
template <class Result>
Result InNamespace(const std::string& ns, Result failed, const std::function<Result()>& work) {
    // Preset, so each early return in the thread reports failure without the work having run.
    Result result = failed;
    // setns moves only the calling thread, so the change ends with it. The join comes before
    // result is read, which makes the captures by reference and the unlocked write sound.
    std::thread([&] {
        if (!ns.empty()) {
            // The directory where "ip netns add" publishes its namespaces by name, so names from
            // CScratchNamespace resolve here.
            int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            bool entered = ::setns(fd, CLONE_NEWNET) == 0;
            ::close(fd);
            if (!entered) return;
        }
        result = work();
    }).join();
    return result;
}

sockaddr_in Address(const std::string& address, unsigned short port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    return to;
}

int RemainingMs(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as waiting without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

// The Internet checksum: the complement of the one's-complement sum of big-endian 16-bit words.
// The checksum field itself must be zero on entry. For an echo request with id 0x1234 and sequence
// 1, 0x0800 + 0x1234 + 0x0001 = 0x1A35, which gives 0xE5CA.
std::uint16_t Checksum(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (length % 2) sum += bytes[length - 1] << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

CScratchNamespace::CScratchNamespace(std::string name) : name_(std::move(name)) {
    made_ = zep::RunSystemProgram({"/usr/sbin/ip", "netns", "add", name_});
}

CScratchNamespace::~CScratchNamespace() {
    // Skipped when the add failed, so a namespace that already existed under this name is not
    // deleted.
    if (made_) zep::RunSystemProgram({"/usr/sbin/ip", "netns", "del", name_});
}

int ListenIn(const std::string& ns, unsigned short port) {
    return InNamespace<int>(ns, -1, [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // SO_REUSEADDR lets the port be bound again while connections of an earlier listener are
        // still in TIME_WAIT.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in any = Address("0.0.0.0", port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 || ::listen(fd, 128) != 0) {
            ::close(fd);
            return -1;
        }
        // Descriptors belong to the whole process, so the caller can use this one from any thread
        // and has to close it.
        return fd;
    });
}

bool ConnectsFrom(const std::string& ns, const std::string& address, unsigned short port, int limitMs) {
    return InNamespace<bool>(ns, false, [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in to = Address(address, port);
        bool done = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
            done = true;
        } else if (errno == EINPROGRESS) {
            // The socket is non-blocking, so the handshake goes on in the background and poll sets
            // the limit. POLLOUT also reports a failed attempt, such as a refused one, so SO_ERROR
            // has to be 0 as well.
            pollfd wait{fd, POLLOUT, 0};
            int error = -1;
            socklen_t size = sizeof(error);
            done = ::poll(&wait, 1, limitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                   error == 0;
        }
        ::close(fd);
        return done;
    });
}

bool PingsFrom(const std::string& ns, const std::string& address, int limitMs) {
    return InNamespace<bool>(ns, false, [&] {
        int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) return false;
        // Shared by all calls, so a late reply to an earlier ping does not match this one. It is a
        // plain variable, so pings must not run at the same time.
        static std::uint16_t sequence = 0;
        std::uint16_t id = static_cast<std::uint16_t>(::getpid() ^ 0x5A5A), seq = ++sequence;
        std::uint8_t echo[16] = {8, 0, 0, 0, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                 static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
        // Computed while bytes 2 and 3 are still zero, then stored there high byte first.
        std::uint16_t sum = Checksum(echo, sizeof(echo));
        echo[2] = static_cast<std::uint8_t>(sum >> 8), echo[3] = static_cast<std::uint8_t>(sum);
        sockaddr_in to = Address(address, 0);
        bool replied = false;
        if (::sendto(fd, echo, sizeof(echo), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == sizeof(echo)) {
            // One deadline for the whole loop: unrelated ICMP packets use up the time and cannot
            // extend it.
            auto end = Clock::now() + std::chrono::milliseconds(limitMs);
            std::uint8_t packet[1500];
            while (!replied) {
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, RemainingMs(end)) != 1) break;
                ssize_t got = ::recv(fd, packet, sizeof(packet), 0);
                // A raw IPv4 socket delivers the IP header too, so the least useful size is 20 + 8
                // bytes.
                if (got < 28) continue;
                // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20
                // bytes.
                std::size_t header = (packet[0] & 0x0F) * 4u;
                if (static_cast<std::size_t>(got) < header + 8) continue;
                const std::uint8_t* icmp = packet + header;
                // The socket sees other ICMP traffic of the namespace as well, so type 0, the id
                // and the sequence number must all match.
                replied = icmp[0] == 0 && ((icmp[4] << 8) | icmp[5]) == id && ((icmp[6] << 8) | icmp[7]) == seq;
            }
        }
        ::close(fd);
        return replied;
    });
}

int UdpEchoIn(const std::string& ns, unsigned short port) {
    int fd = InNamespace<int>(ns, -1, [&] {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = Address("0.0.0.0", port);
        if (::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    });
    // Only the socket had to be made inside the namespace. The answering thread below stays
    // outside it, and its replies still leave through the socket's namespace.
    if (fd < 0) return -1;
    // Answers until the socket is shut down.
    std::thread([fd] {
        char buffer[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            ssize_t got = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got <= 0) return;
            ::sendto(fd, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), size);
        }
    }).detach();
    return fd;
}

long UdpRoundTripsFrom(const std::string& ns, const std::string& address, unsigned short port, long count) {
    return InNamespace<long>(ns, 0, [&] {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = Address(address, port);
        // On a UDP socket this sends nothing; it fixes the peer, so that plain send works and
        // datagrams from other sources are not received.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
            ::close(fd);
            return 0L;
        }
        char payload[64] = {};
        long back = 0;
        for (long i = 0; i < count; ++i) {
            if (::send(fd, payload, sizeof(payload), 0) != sizeof(payload)) break;
            pollfd wait{fd, POLLIN, 0};
            // A lost round trip costs up to one second and is left out of the count, while a
            // failed send ends the run.
            if (::poll(&wait, 1, 1000) != 1) continue;
            if (::recv(fd, payload, sizeof(payload), 0) > 0) ++back;
        }
        ::close(fd);
        return back;
    });
}

}  // namespace qrtfwall::testing
