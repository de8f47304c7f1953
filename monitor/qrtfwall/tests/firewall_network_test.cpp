// The real path (root only): the device gets a network namespace of its own whose packets go
// through NFQUEUE to the device manager's hooks; a peer namespace made by the test attempts TCP
// connections and pings into the device and out of it at each firewall level.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "netns_probe.h"
#include "packets.h"
#include "qrtfwall/firewall.h"
#include "zep/apiset.h"
#include "zep/network.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace {

using namespace qrtfwall::testing;
using zep::testing::ChildProcess;

// How long one probe waits. A dropped packet brings no answer, so a blocked probe uses up the
// whole limit: four blocked probes at the block-all level take about 6 seconds.
constexpr int kLimitMs = 1500;
constexpr unsigned short kDevicePort = 7101;
constexpr unsigned short kPeerPort = 7102;

// One command and the traffic expected to pass once it is applied. The name only labels failures.
struct Level {
    const char* name;
    DWORD type;
    DWORD value;
    bool inTcp, inPing, outTcp, outPing;  // what gets through
};

// Removes the device's network at the end, whatever happened.
struct CNetworkGuard {
    ~CNetworkGuard() {
        std::string ignored;
        zep::BringDeviceNetworkDown(&ignored);
    }
};

TEST(FirewallNetworkTest, ConnectionAttemptsAndPingsAreFilteredAtEachLevel) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces, iptables and NFQUEUE";
    // Missing tools skip the test instead of failing it, since they say nothing about the filter.
    if (::access("/usr/sbin/ip", X_OK) != 0 || ::access("/usr/sbin/iptables-legacy", X_OK) != 0)
        GTEST_SKIP() << "needs ip and iptables (packages iproute2 and iptables)";
    zep::testing::TempDevice device;
    ::setenv("ZEP_DEVICE", device.Root().c_str(), 1);
    // The process id in the name keeps simultaneous runs from colliding over one namespace.
    CScratchNamespace peer("zeppeer-" + std::to_string(::getpid()));
    ASSERT_TRUE(peer.Made());
    std::string error;
    ASSERT_TRUE(zep::BringDeviceNetworkUp(peer.Name(), &error)) << error;
    // Made only once the network is up, and after device and peer. Locals are destroyed in reverse
    // order, so the network is taken down while both still exist, and after the device manager's
    // object, which is declared later, is gone.
    CNetworkGuard guard;
    auto net = zep::CurrentDeviceNetwork();
    ASSERT_TRUE(net);

    ChildProcess devmgr(zep::testing::BinaryDir() + "/zepdevmgr", {});
    ASSERT_EQ(devmgr.ReadLine(), "ready");
    HMODULE library = LoadLibraryW(u"qrtfwall.dll");
    ASSERT_NE(library, nullptr);
    auto start = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "start_client"));
    auto stop = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "stop_client"));
    auto send = reinterpret_cast<BOOL (*)(const FirewallCommand*)>(GetProcAddress(library, "send_command"));
    ASSERT_TRUE(start());

    // Both listeners must be up before the first probe: a connection refused for lack of a
    // listener would look the same as one stopped by the filter.
    int deviceListener = ListenIn(net->ns, kDevicePort);
    int peerListener = ListenIn(peer.Name(), kPeerPort);
    ASSERT_GE(deviceListener, 0);
    ASSERT_GE(peerListener, 0);

    // Each mask replaces the one before. Mask 5 is 1 + 4, so incoming connections and pings stop;
    // mask 7 adds 2, which stops outgoing connections as well. No mask bit covers outgoing pings,
    // so only block-all stops them. Block-all comes last because it would hide the effect of any
    // mask set after it.
    const Level levels[] = {
        {"mask 0", FW_CMD_SET_MASK, 0, true, true, true, true},
        {"mask 1", FW_CMD_SET_MASK, 1, false, true, true, true},
        {"mask 5", FW_CMD_SET_MASK, 5, false, false, true, true},
        {"mask 7", FW_CMD_SET_MASK, 7, false, false, false, true},
        {"block-all", FW_CMD_BLOCK_ALL, 1, false, false, false, false},
    };
    // A crafted packet whose verdict shows that the device manager has applied the command.
    auto applied = [](const Level& level) {
        // UDP passes under every mask, so its drop can only mean block-all, even though mask 7 is
        // still set from the level before.
        Bytes probe = level.type == FW_CMD_BLOCK_ALL ? Ipv4(17, Udp()) : Ipv4(6, Tcp(kSyn));
        DWORD expected = level.type == FW_CMD_BLOCK_ALL || (level.value & FW_BLOCK_INBOUND) ? 1 : 0;
        // 500 tries with 20 ms between them give the device manager about 10 seconds to apply the
        // command.
        for (int i = 0; i < 500; ++i) {
            DWORD verdict = 99;
            if (zep::InjectPacketIntoServer(probe.data(), static_cast<DWORD>(probe.size()), 1, false, &verdict) &&
                verdict == expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        FirewallCommand command{level.type, level.value};
        ASSERT_TRUE(send(&command));
        ASSERT_TRUE(applied(level));
        // Incoming probes start in the peer's namespace and aim at the device's address; the
        // outgoing ones below run the other way round.
        EXPECT_EQ(ConnectsFrom(peer.Name(), net->deviceAddress, kDevicePort, kLimitMs), level.inTcp);
        EXPECT_EQ(PingsFrom(peer.Name(), net->deviceAddress, kLimitMs), level.inPing);
        // Under masks 1 and 5 this still connects, because the SYN+ACK that comes back is not
        // taken for an incoming connection attempt.
        EXPECT_EQ(ConnectsFrom(net->ns, net->peerAddress, kPeerPort, kLimitMs), level.outTcp);
        // The ping bit matches incoming echo requests, not replies, so the answer to the device's
        // own ping gets back in.
        EXPECT_EQ(PingsFrom(net->ns, net->peerAddress, kLimitMs), level.outPing);
    }
    // Lifts block-all while the client is still started, since a command sent after the last stop
    // would fail.
    FirewallCommand off{FW_CMD_BLOCK_ALL, 0};
    send(&off);
    ::close(deviceListener);
    ::close(peerListener);
    stop();
    FreeLibrary(library);
    ::unsetenv("ZEP_DEVICE");
}

// Needs no root, because no network is brought up. Having none is an ordinary answer for the tool,
// not an error, so it exits with 0.
TEST(FirewallNetworkTest, DeviceToolSaysWhenTheDeviceHasNoNetworkOfItsOwn) {
    zep::testing::TempDevice device;
    ChildProcess tool(zep::testing::BinaryDir() + "/zepdevice", {"--device", device.Root(), "network"});
    EXPECT_EQ(tool.ReadLine(), "network: none (the device has no network of its own)");
    EXPECT_EQ(tool.Wait(), 0);
    EXPECT_FALSE(zep::CurrentDeviceNetwork());
}

}  // namespace
