// The packet filter injected into a running device manager: the client's exports, commands over
// Firewall_SM, packets handed to the device manager's hooks, and a client that dies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "zep/testing/other_user.h"
#include "channel/channel.h"
#include "packets.h"
#include "qrtfwall/firewall.h"
#include "zep/apiset.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace {

using namespace qrtfwall::testing;
using zep::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// The client's exports, looked up by name in the loaded library, so the tests drive it as an
// outside program would.
struct Client {
    BOOL (*start)();
    BOOL (*stop)();
    BOOL (*send)(const FirewallCommand*);
};

// Runs each test against a temporary device of its own. ZEP_DEVICE is set before the library is
// loaded or a device manager started. A test that needs the injected filter calls
// StartDeviceManager itself, because one test depends on there being none.
class FirewallDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZEP_DEVICE", device_.Root().c_str(), 1);
        library_ = LoadLibraryW(u"qrtfwall.dll");
        ASSERT_NE(library_, nullptr);
        client_.start = reinterpret_cast<BOOL (*)()>(GetProcAddress(library_, "start_client"));
        client_.stop = reinterpret_cast<BOOL (*)()>(GetProcAddress(library_, "stop_client"));
        client_.send = reinterpret_cast<BOOL (*)(const FirewallCommand*)>(GetProcAddress(library_, "send_command"));
        ASSERT_TRUE(client_.start && client_.stop && client_.send);
    }
    void TearDown() override {
        // Starts are counted and stop_client returns false once none is left, so the loop undoes
        // whatever a test left started, even after a failed assertion, before the library is
        // unloaded.
        while (client_.stop()) {
        }
        FreeLibrary(library_);
        ::unsetenv("ZEP_DEVICE");
    }

    void StartDeviceManager() {
        devmgr_ = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/zepdevmgr", std::vector<std::string>{});
        // Blocks until the child reports that it is up; packets injected earlier could find no
        // server.
        ASSERT_EQ(devmgr_->ReadLine(), "ready");
    }

    static DWORD Verdict(const Bytes& packet, DWORD direction) {
        // 99 is neither forward nor drop, so a call that fails to write a verdict cannot pass for
        // one.
        DWORD verdict = 99;
        EXPECT_TRUE(zep::InjectPacketIntoServer(packet.data(), static_cast<DWORD>(packet.size()), direction,
                                                false, &verdict));
        return verdict;
    }
    // Commands are applied by the device manager's thread: waits (bounded) for the verdict.
    static bool Becomes(const Bytes& packet, DWORD direction, DWORD expected, int seconds = 10) {
        // Asks again every 20 ms until the deadline. The result shows that a command took effect
        // only if the verdict was different before, so callers pick a packet whose verdict the
        // command changes.
        auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (Verdict(packet, direction) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool Send(DWORD type, DWORD value) {
        FirewallCommand command{type, value};
        return client_.send(&command) != 0;
    }

    zep::testing::TempDevice device_;
    HMODULE library_ = nullptr;
    Client client_{};
    // Declared after device_, so it is destroyed before the temporary device is. It stays empty in
    // a test that starts no device manager.
    std::unique_ptr<ChildProcess> devmgr_;
    const Bytes syn_ = Ipv4(6, Tcp(kSyn));
    const Bytes ping_ = Ipv4(1, Icmp(8));
};

TEST_F(FirewallDeviceTest, ClientFailsWithoutADeviceManagerAndLeavesNothingOpen) {
    EXPECT_FALSE(Send(FW_CMD_SET_MASK, 1));
    EXPECT_FALSE(client_.start());
    // OpenEventW finds only an event that already exists, so null shows that the failed start left
    // none behind.
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"QRTFW.SDKEvent"), nullptr);
    EXPECT_FALSE(Send(FW_CMD_SET_MASK, 1));
    EXPECT_FALSE(client_.stop());
}

TEST_F(FirewallDeviceTest, CommandsSetTheMaskAndBlockAllOfTheInjectedFilter) {
    StartDeviceManager();
    ASSERT_TRUE(client_.start());
    // The second start is deliberate: it takes two stops to end the client, which the end of this
    // test checks.
    ASSERT_TRUE(client_.start());
    EXPECT_EQ(Verdict(syn_, 1), 0u);  // loaded with mask 0

    ASSERT_TRUE(Send(FW_CMD_SET_MASK, FW_BLOCK_INBOUND | FW_BLOCK_PING));
    EXPECT_TRUE(Becomes(syn_, 1, 1));
    // Becomes has already seen the new mask at work, and one command carries the whole mask, so
    // the remaining verdicts can be asked for once without waiting.
    EXPECT_EQ(Verdict(syn_, 0), 0u);
    EXPECT_EQ(Verdict(ping_, 1), 1u);
    EXPECT_EQ(Verdict(ping_, 0), 0u);

    // Block-all reads the low byte only; an unknown type is ignored.
    ASSERT_TRUE(Send(FW_CMD_BLOCK_ALL, 0xFFFFFF01u));
    // An outgoing ping passes under the current mask, so a drop can only come from block-all.
    EXPECT_TRUE(Becomes(ping_, 0, 1));
    ASSERT_TRUE(Send(7, 0));
    // 0x100 is nonzero but its low byte is 0, so this lifts block-all.
    ASSERT_TRUE(Send(FW_CMD_BLOCK_ALL, 0x100u));
    EXPECT_TRUE(Becomes(ping_, 0, 0));
    // The mask set earlier still holds after block-all has been switched on and off.
    EXPECT_EQ(Verdict(syn_, 1), 1u);

    // Two starts and one stop leave the client started.
    EXPECT_TRUE(client_.stop());
    EXPECT_TRUE(Send(FW_CMD_SET_MASK, 0));
    EXPECT_TRUE(Becomes(syn_, 1, 0));
    EXPECT_TRUE(client_.stop());
    EXPECT_FALSE(Send(FW_CMD_SET_MASK, 1));
}

TEST_F(FirewallDeviceTest, DeadClientClearsTheMaskAndBlockAllAndANewClientIsServed) {
    StartDeviceManager();
    ChildProcess client(zep::testing::BinaryDir() + "/zepfwclient", {"0:7", "1:1"});
    ASSERT_EQ(client.ReadLine(), "sent");
    // No mask bit drops UDP, so this drop shows that block-all is on.
    EXPECT_TRUE(Becomes(Ipv4(17, Udp()), 1, 1));
    client.Kill();
    client.Wait();
    // Taken after Wait has returned, so the recorded time counts from a client that is certainly
    // gone.
    auto killed = Clock::now();
    // Nobody sends a clearing command here; the filter has to notice the death by itself, hence
    // the longer limit of 15 seconds.
    EXPECT_TRUE(Becomes(Ipv4(17, Udp()), 1, 0, 15));
    EXPECT_EQ(Verdict(syn_, 1), 0u);  // the mask is cleared too
    auto seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    RecordProperty("cleared_after_seconds", std::to_string(seconds));

    // A new client is served by the same injected filter.
    ASSERT_TRUE(client_.start());
    ASSERT_TRUE(Send(FW_CMD_SET_MASK, FW_BLOCK_INBOUND));
    EXPECT_TRUE(Becomes(syn_, 1, 1));
}

// As root: a process of another user can neither open the filter's objects nor make them.
TEST_F(FirewallDeviceTest, ObjectsOfTheFilterAreTheDeviceUsersOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    StartDeviceManager();
    ASSERT_TRUE(client_.start());
    // Each object has its own return code, so a failure tells which access succeeded: 11 opening
    // the event, 12 creating it, 13 the shared memory.
    EXPECT_EQ(zep::testing::RunAsOtherUser([] {
                  if (OpenEventW(EVENT_ALL_ACCESS, FALSE, u"QRTFW.SDKEvent") != nullptr) return 11;
                  if (CreateEventW(nullptr, FALSE, FALSE, u"QRTFW.SDKEvent") != nullptr) return 12;
                  if (CreateShared(Firewall_SM, 0) != nullptr) return 13;
                  return 0;
              }),
              0);
}

}  // namespace
