// The device's NFQUEUE: every packet the namespace's rules queue goes to the IP hooks, and their
// verdict back to the kernel. NFQUEUE hands over raw IP packets, without a link-layer header.
#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <libnetfilter_queue/libnetfilter_queue.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "zep/iphook.h"
#include "zep/network.h"

namespace zep {
namespace {

constexpr unsigned kInputHook = NF_INET_LOCAL_IN;
constexpr unsigned kMaxQueued = 4096;

int OnPacket(nfq_q_handle* queue, nfgenmsg*, nfq_data* data, void*) {
    nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
    if (header == nullptr) return 0;
    std::uint32_t id = ntohl(header->packet_id);
    unsigned char* payload = nullptr;
    int length = nfq_get_payload(data, &payload);
    DWORD verdict = IP_VERDICT_FORWARD;
    if (length > 0) {
        DWORD direction = header->hook == kInputHook ? IP_DIRECTION_INCOMING : IP_DIRECTION_OUTGOING;
        verdict = FilterIpPacketBytes(payload, static_cast<DWORD>(length), false, direction);
    }
    return nfq_set_verdict(queue, id, verdict == IP_VERDICT_DROP ? NF_DROP : NF_ACCEPT, 0, nullptr);
}

class CPacketQueue {
public:
    ~CPacketQueue() {
        if (queue_ != nullptr) nfq_destroy_queue(queue_);
        if (handle_ != nullptr) nfq_close(handle_);
    }

    bool Open(unsigned number, std::string* error) {
        handle_ = nfq_open();
        if (handle_ == nullptr) return Fail("cannot open netfilter queue", error);
        queue_ = nfq_create_queue(handle_, static_cast<std::uint16_t>(number), &OnPacket, nullptr);
        if (queue_ == nullptr) return Fail("cannot bind NFQUEUE " + std::to_string(number), error);
        if (nfq_set_mode(queue_, NFQNL_COPY_PACKET, 0xFFFF) < 0) return Fail("cannot copy packets", error);
        nfq_set_queue_maxlen(queue_, kMaxQueued);
        return true;
    }

    // Until the process ends; a full socket buffer loses packets the kernel then drops.
    void Run() {
        std::vector<char> buffer(0x10000 + 4096);
        int fd = nfq_fd(handle_);
        for (;;) {
            ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got >= 0) nfq_handle_packet(handle_, buffer.data(), static_cast<int>(got));
            else if (errno != EINTR && errno != ENOBUFS) return;
        }
    }

private:
    static bool Fail(const std::string& message, std::string* error) {
        *error = message + ": " + std::strerror(errno);
        return false;
    }
    nfq_handle* handle_ = nullptr;
    nfq_q_handle* queue_ = nullptr;
};

}  // namespace

bool StartPacketQueue(unsigned queue, std::string* error) {
    try {
        auto reader = std::make_shared<CPacketQueue>();
        if (!reader->Open(queue, error)) return false;
        std::thread([reader] { reader->Run(); }).detach();
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

}  // namespace zep
