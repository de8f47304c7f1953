// The packet filter per packet on a mix of TCP, UDP and ICMP at mask 0, mask 7 and under
// block-all; and (root only) UDP round trips between a peer namespace and the device's own
// network through the device's NFQUEUE and the injected filter, next to the same traffic with
// the queue rules removed.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "netns_probe.h"
#include "packet_filter.h"
#include "packets.h"
#include "qrtfwall/firewall.h"
#include "zep/apiset.h"
#include "zep/network.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace {

using namespace qrtfwall::testing;

// Nine packets; the first argument is the IP protocol number: 6 for TCP, 17 for UDP, 1 for ICMP.
// ICMP types 8 and 0 are echo request and reply, and one IPv6 packet has an extension header
// before its TCP header.
std::vector<Bytes> Mix() {
    return {Ipv4(6, Tcp(kSyn)),  Ipv4(6, Tcp(kAck)), Ipv4(6, Tcp(kAck)), Ipv4(17, Udp()),
            Ipv4(17, Udp()),     Ipv4(1, Icmp(8)),   Ipv4(1, Icmp(0)),   Ipv6(6, Tcp(kAck), {HopByHop()}),
            Ipv6(17, Udp())};
}

void PacketFilterOnMix(benchmark::State& state, DWORD mask, BYTE blockAll) {
    std::vector<Bytes> mix = Mix();
    std::vector<IpPacketBuffer> buffers;
    // The buffers point into the packets of mix without copying, so mix must neither change nor go
    // away while they are in use.
    for (auto& packet : mix) buffers.push_back(IpPacketBuffer{nullptr, packet.data(), static_cast<DWORD>(packet.size())});
    // The filter's settings are global to the process, so they are put back to zero after the loop
    // for the next benchmark.
    qrtfwall::Filter().ruleMask = mask;
    qrtfwall::Filter().blockAll = blockAll;
    IpAdapterInfo adapter{0};
    std::size_t i = 0;
    for (auto _ : state) {
        // Directions alternate while the packets cycle through nine, an odd count, so each packet
        // is seen both ways within 18 iterations: the first with 0 at i = 0 and with 1 at i = 9.
        DWORD direction = static_cast<DWORD>(i & 1);
        benchmark::DoNotOptimize(qrtfwall::PacketFilter(&buffers[i % buffers.size()], &adapter, &direction));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    qrtfwall::Filter().ruleMask = 0;
    qrtfwall::Filter().blockAll = 0;
}

void BM_PacketFilterMask0(benchmark::State& state) { PacketFilterOnMix(state, 0, 0); }
void BM_PacketFilterMask7(benchmark::State& state) { PacketFilterOnMix(state, 7, 0); }
void BM_PacketFilterBlockAll(benchmark::State& state) { PacketFilterOnMix(state, 7, 1); }
BENCHMARK(BM_PacketFilterMask0);
BENCHMARK(BM_PacketFilterMask7);
BENCHMARK(BM_PacketFilterBlockAll);

constexpr unsigned short kEchoPort = 7201;

// A device with its own network, its device manager and the filter injected at mask 7.
class CNetworkedDevice {
public:
    // The process id keeps the namespaces of simultaneous runs apart. Each step below needs the
    // one before it, and any early return leaves ready_ false.
    CNetworkedDevice() : peer_("zepbench-" + std::to_string(::getpid())) {
        ::setenv("ZEP_DEVICE", device_.Root().c_str(), 1);
        std::string error;
        if (!peer_.Made() || !zep::BringDeviceNetworkUp(peer_.Name(), &error)) return;
        net_ = *zep::CurrentDeviceNetwork();
        // Started after ZEP_DEVICE is set, so that the child inherits it.
        devmgr_ = std::make_unique<zep::testing::ChildProcess>(zep::testing::BinaryDir() + "/zepdevmgr",
                                                               std::vector<std::string>{});
        // Blocks until the device manager reports that it is up; the library is loaded only after
        // that.
        if (devmgr_->ReadLine() != "ready") return;
        library_ = LoadLibraryW(u"qrtfwall.dll");
        auto start = reinterpret_cast<BOOL (*)()>(GetProcAddress(library_, "start_client"));
        auto send = reinterpret_cast<BOOL (*)(const FirewallCommand*)>(GetProcAddress(library_, "send_command"));
        FirewallCommand mask{FW_CMD_SET_MASK, 7};
        // The mask is sent only once the client has started, as the conditions are evaluated from
        // left to right.
        if (start == nullptr || !start() || !send(&mask)) return;
        // The echo end sits in the device's own namespace, so each round trip crosses its INPUT
        // and OUTPUT chains.
        echo_ = UdpEchoIn(net_.ns, kEchoPort);
        ready_ = echo_ >= 0;
    }
    ~CNetworkedDevice() {
        if (echo_ >= 0) {
            ::shutdown(echo_, SHUT_RDWR);
            ::close(echo_);
        }
        // The device manager is ended before the network it works on is taken down.
        devmgr_.reset();
        std::string ignored;
        zep::BringDeviceNetworkDown(&ignored);
    }
    bool Ready() const { return ready_; }
    const zep::DeviceNetwork& Net() const { return net_; }
    const std::string& Peer() const { return peer_.Name(); }
    // Adds or removes the device's queue rules (IPv4), as the set-up made them.
    bool Queue(bool on) {
        // After the first failure the remaining chain is left untouched.
        bool done = true;
        for (const char* chain : {"INPUT", "OUTPUT"})
            done = done && zep::RunSystemProgram({"/usr/sbin/ip", "netns", "exec", net_.ns, "/usr/sbin/iptables-legacy",
                                                  "-w", "10", on ? "-A" : "-D", chain, "-j", "NFQUEUE", "--queue-num",
                                                  std::to_string(net_.queue), "--queue-bypass"});
        // Deleting with -D needs the same specification as the existing rule, so these arguments
        // have to stay in step with the set-up. With --queue-bypass, packets pass when no program
        // listens on the queue.
        return done;
    }

private:
    zep::testing::TempDevice device_;
    CScratchNamespace peer_;
    zep::DeviceNetwork net_;
    std::unique_ptr<zep::testing::ChildProcess> devmgr_;
    HMODULE library_ = nullptr;
    int echo_ = -1;
    bool ready_ = false;
};

CNetworkedDevice* Device() {
    // Made once and shared by both round-trip benchmarks, then torn down at process exit.
    static std::unique_ptr<CNetworkedDevice> device = std::make_unique<CNetworkedDevice>();
    return device.get();
}

void UdpRoundTrips(benchmark::State& state, bool queued) {
    // Tested before Device() is called, so without root no network set-up is attempted.
    if (::geteuid() != 0) {
        state.SkipWithError("needs root for network namespaces and NFQUEUE");
        return;
    }
    CNetworkedDevice* device = Device();
    if (!device->Ready()) {
        state.SkipWithError("cannot make the device's network");
        return;
    }
    // The rules are gone only for this measurement and are added again after the loop, because the
    // device is shared.
    if (!queued) device->Queue(false);
    constexpr long kBatch = 200;
    long back = 0;
    for (auto _ : state) back += UdpRoundTripsFrom(device->Peer(), device->Net().deviceAddress, kEchoPort, kBatch);
    if (!queued) device->Queue(true);
    state.SetItemsProcessed(back * 2);  // each round trip is a packet in and a packet out
    // Round trips sent minus those that came back: 3 iterations send 600, so 598 returned gives 2.
    state.counters["lost"] = static_cast<double>(state.iterations() * kBatch - back);
}

void BM_UdpRoundTripsThroughNfQueue(benchmark::State& state) { UdpRoundTrips(state, true); }
void BM_UdpRoundTripsWithoutQueueRule(benchmark::State& state) { UdpRoundTrips(state, false); }
// Wall time is used because much of the work happens outside this thread, whose own CPU time would
// understate the cost.
BENCHMARK(BM_UdpRoundTripsThroughNfQueue)->UseRealTime();
BENCHMARK(BM_UdpRoundTripsWithoutQueueRule)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
