// The server hosts as separate processes: which process serves a set, injection into each host,
// what an injected module learns, a server dying in the middle of a call, and peers of another
// user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "zep/apiset.h"
#include "zep/devmgr.h"
#include "zep/fileapi.h"
#include "zep/module.h"
#include "zep/sync.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

using zep::testing::ChildProcess;

struct HostCase {
    DWORD apiSet;
    const char* program;
};
const HostCase kHosts[] = {{SH_FILESYS_APIS, "zepfilesys"}, {SH_COMM, "zepdevmgr"}};

class ServerHostTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("ZEP_DEVICE", device_.Root().c_str(), 1); }
    void TearDown() override { ::unsetenv("ZEP_DEVICE"); }

    // Starts a host and waits until it serves.
    std::unique_ptr<ChildProcess> StartHost(const char* program) {
        auto child = std::make_unique<ChildProcess>(zep::testing::BinaryDir() + "/" + program,
                                                    std::vector<std::string>{});
        EXPECT_TRUE(child->Started());
        EXPECT_EQ(child->ReadLine(), "ready");
        return child;
    }

    static DWORD Inject(HANDLE server, LPCWSTR module) {
        CALLBACKINFO info{server, GetProcAddress(GetModuleHandleW(u"coredll.dll"), "LoadLibraryW"),
                          const_cast<LPWSTR>(module)};
        return PerformCallBack4(&info, nullptr, nullptr, nullptr);
    }

    std::string Marker(std::uintptr_t pid) {
        std::ifstream in(device_.Host("servermod-" + std::to_string(pid) + ".txt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    zep::testing::TempDevice device_;
};

TEST_F(ServerHostTest, ModuleInjectedIntoEachHostRunsInsideItForItsCaller) {
    for (const HostCase& host : kHosts) {
        SCOPED_TRACE(host.program);
        auto child = StartHost(host.program);
        HANDLE server = zep::ApiSetServerProcess(host.apiSet);
        ASSERT_NE(server, nullptr) << GetLastError();
        auto pid = reinterpret_cast<std::uintptr_t>(server);
        EXPECT_NE(pid, static_cast<std::uintptr_t>(GetCurrentProcessId()));

        EXPECT_NE(Inject(server, u"zepservermod.dll"), 0u) << GetLastError();
        std::string expected = "pid=" + std::to_string(pid) +
                               (host.apiSet == SH_FILESYS_APIS ? " filesys=1 devmgr=0" : " filesys=0 devmgr=1") +
                               " caller=" + std::to_string(GetCurrentProcessId()) +
                               (host.apiSet == SH_COMM ? " ipd0=1" : " ipd0=0");
        EXPECT_EQ(Marker(pid), expected);
        // A module the host cannot find is a failed call with the host's own error.
        EXPECT_EQ(Inject(server, u"zepnosuchmodule.dll"), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
}

TEST_F(ServerHostTest, ModuleLoadedOutsideTheServersKnowsItIsNotInside) {
    auto files = StartHost("zepfilesys");
    auto devices = StartHost("zepdevmgr");
    HMODULE module = LoadLibraryW(u"zepservermod.dll");
    ASSERT_NE(module, nullptr);
    auto self = static_cast<std::uintptr_t>(GetCurrentProcessId());
    EXPECT_EQ(Marker(self), "pid=" + std::to_string(self) + " filesys=0 devmgr=0 caller=" +
                                std::to_string(self) + " ipd0=0");
    FreeLibrary(module);
}

TEST_F(ServerHostTest, CallsWithoutAServerOrWithAnotherFunctionFail) {
    EXPECT_EQ(zep::ApiSetServerProcess(SH_FILESYS_APIS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(zep::ApiSetServerProcess(3), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    auto child = StartHost("zepfilesys");
    HANDLE server = zep::ApiSetServerProcess(SH_FILESYS_APIS);
    ASSERT_NE(server, nullptr);
    // A process that serves no set.
    EXPECT_EQ(Inject(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentProcessId())),
                     u"zepservermod.dll"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CALLBACKINFO other{server, GetProcAddress(GetModuleHandleW(u"coredll.dll"), "FreeLibrary"),
                       const_cast<LPWSTR>(u"zepservermod.dll")};
    EXPECT_EQ(PerformCallBack4(&other, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // Stream devices are the device manager's: no other process opens one.
    EXPECT_EQ(CreateFileW(u"IPD0:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ServerHostTest, SecondServerOfTheSameSetRefusesToStart) {
    auto first = StartHost("zepdevmgr");
    ChildProcess second(zep::testing::BinaryDir() + "/zepdevmgr", {});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(zep::ApiSetServerProcess(SH_COMM), nullptr);
}

TEST_F(ServerHostTest, ServerDyingInTheMiddleOfACallFailsTheCallAtOnce) {
    for (const HostCase& host : kHosts) {
        SCOPED_TRACE(host.program);
        std::ofstream(device_.Host("servermod.block")) << "block";
        std::filesystem::remove(device_.Host("servermod-loading.txt"));
        auto child = StartHost(host.program);
        HANDLE server = zep::ApiSetServerProcess(host.apiSet);
        ASSERT_NE(server, nullptr);
        std::thread killer([&] {
            // The module is inside its load routine once it says so; bounded at 10 s.
            for (int i = 0; i < 1000 && !std::filesystem::exists(device_.Host("servermod-loading.txt")); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            child->Kill();
        });
        EXPECT_EQ(Inject(server, u"zepservermod.dll"), 0u);
        EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
        killer.join();
        EXPECT_TRUE(std::filesystem::exists(device_.Host("servermod-loading.txt")));
        EXPECT_EQ(zep::ApiSetServerProcess(host.apiSet), nullptr);
        std::filesystem::remove(device_.Host("servermod.block"));
    }
}

// Connects without the client's own checks and reads the server's greeting: its status word.
long RawGreetingStatus(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    timeval limit{5, 0};  // a server that accepted would wait for a request
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -2;
    DWORD reply[4] = {};
    if (::recv(fd, reply, sizeof(reply), 0) != sizeof(reply)) return -3;
    char more;
    if (::recv(fd, &more, 1, 0) != 0) return -4;
    ::close(fd);
    return reply[0];
}

// As root: a child that turns into nobody is refused by both hosts, with the device folder as
// it is made (the socket's permissions) and opened up for everyone (the server's peer check).
TEST_F(ServerHostTest, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    for (bool openedUp : {false, true}) {
        for (const HostCase& host : kHosts) {
            SCOPED_TRACE(std::string(host.program) + (openedUp ? " (folders opened)" : ""));
            auto child = StartHost(host.program);
            HANDLE server = zep::ApiSetServerProcess(host.apiSet);
            ASSERT_NE(server, nullptr);
            if (openedUp) {
                for (const char* folder : {"", ".zep", ".zep/servers"})
                    ::chmod(device_.Host(folder).c_str(), 0777);
                for (const char* socket : {".zep/servers/filesys.sock", ".zep/servers/devmgr.sock"})
                    ::chmod(device_.Host(socket).c_str(), 0666);
            }
            pid_t peer = ::fork();
            ASSERT_GE(peer, 0);
            if (peer == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
                if (zep::ApiSetServerProcess(host.apiSet) != nullptr) ::_exit(11);
                if (GetLastError() != ERROR_ACCESS_DENIED) ::_exit(12);
                if (Inject(server, u"zepservermod.dll") != 0) ::_exit(13);
                if (GetLastError() != ERROR_ACCESS_DENIED) ::_exit(14);
                // The server's own answer to a raw connection: refused (status 1), nothing more.
                if (openedUp && RawGreetingStatus(device_.Host(host.apiSet == SH_COMM ? ".zep/servers/devmgr.sock"
                                                                                       : ".zep/servers/filesys.sock")) != 1)
                    ::_exit(15);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(peer, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // The refused peer loaded nothing.
            EXPECT_EQ(Marker(reinterpret_cast<std::uintptr_t>(server)), "");
        }
    }
}

}  // namespace
